#pragma once
#include <QString>
#include <optional>

#include "base/js_json.h"

namespace tq::teaching {

// A text column's value in a JSON record: the text, or null when there is none.
inline tq::Json textOrNull(const std::optional<QString>& v) { return v ? tq::Json(v->toStdString()) : tq::Json(nullptr); }

}  // namespace tq::teaching
