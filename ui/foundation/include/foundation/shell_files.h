#pragma once
// The shell's file services for the interface: files are read and written in this process within
// the granted folders (the user's Music, Documents, Desktop and Downloads, and what the user chose in
// a dialog), and the open and save dialogs are the shell's own, asked through the host channel
// ("plugin:dialog|open", "plugin:dialog|save"). A file or folder the user picked may then be read and
// written, and nothing beside it. Without a channel the dialogs are this process's own. Main thread.

#include <memory>

#include "foundation/host_files.h"

namespace tq::appframework {
class HostChannel;
}

namespace tq::foundation {

std::unique_ptr<HostFileServices> shellFiles(appframework::HostChannel* channel);

}  // namespace tq::foundation
