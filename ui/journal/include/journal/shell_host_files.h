#pragma once
// The host's file services for the running program: files on this machine within the permitted
// folders, and the open and save dialogs through the shell's own file dialog. A file or folder the
// user chose in a dialog may then be read and written. Main thread.

#include <memory>

#include "foundation/host_files.h"

namespace tq::appframework {
class HostChannel;
}

namespace tq::journal {

std::unique_ptr<foundation::HostFileServices> shellHostFiles(appframework::HostChannel& channel);

}  // namespace tq::journal
