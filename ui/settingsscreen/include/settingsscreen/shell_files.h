#pragma once
// The shell's file services for the interface: files are read and written in this process within
// the granted folders (the user's Music, Documents, Desktop and Downloads, and folders chosen in
// a dialog), and the dialogs are the shell's own, asked through the host channel
// ("plugin:dialog|open"). Main thread.

#include <memory>

#include "foundation/host_files.h"

namespace tq::appframework {
class HostChannel;
}

namespace tq::settingsscreen {

std::unique_ptr<foundation::HostFileServices> makeShellFiles(appframework::HostChannel* channel);

}  // namespace tq::settingsscreen
