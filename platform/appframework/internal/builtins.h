#pragma once
// The framework's own services: app, event, path, window.

#include <memory>
#include <vector>

#include "appframework/app.h"

namespace tq::appframework {
std::vector<std::unique_ptr<Plugin>> makeBuiltinPlugins();
}
