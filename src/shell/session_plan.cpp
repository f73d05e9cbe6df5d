/*
 * Keeps the path of a session plan named on a command line until it is asked for, then reads that
 * file and returns its path and text as JSON. The slot holds one path: a later one replaces an
 * unread one, and taking it empties the slot even if the read then fails.
 */
#include "shell/session_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/opened_files.h"
#include "shell/text.h"

namespace tq::shell {

bool hasPlanExtension(std::string_view path) {
  auto ext = extensionOf(path);
  return ext && ext->size() == 6 && isValidUtf8(*ext) && asciiLower(*ext) == "tqplan";
}

// Returns true only when a path was stored. The first matching argument wins; index 0, the program
// name, and arguments starting with a dash are passed over.
bool rememberPlanPath(PendingPlanSlot& slot, const std::vector<std::string>& args,
                      const std::optional<std::string>& workingFolder) {
  if (args.size() < 2) return false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '-') continue;
    if (!hasPlanExtension(arg)) continue;
    std::string path = absolutePath(arg, workingFolder);
    auto guard = slot.lock();
    if (!guard) return false;
    **guard = std::move(path);
    return true;
  }
  return false;
}

Json planTakePending(PendingPlanSlot& slot) {
  std::optional<std::string> path;
  {
    auto guard = slot.lock();
    if (!guard) return nullptr;
    // Swapping with an empty optional takes the path and clears the slot in one step, and the slow
    // file read happens after the lock is released.
    path.swap(**guard);
  }
  if (!path) return nullptr;
  const std::string text = lossyUtf8(*path);
  if (!hasPlanExtension(text)) return nullptr;
  // Opened without waiting, so a FIFO cannot stall the main thread; only a regular file is read.
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxPlanBytes) {
    ::close(fd);
    return nullptr;
  }
  std::string content;
  // One byte more than the limit, so a file that grew after fstat reads as too large instead of
  // being cut off unnoticed.
  content.resize(static_cast<std::size_t>(kMaxPlanBytes) + 1);
  std::size_t got = 0;
  while (got < content.size()) {
    auto n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxPlanBytes) return nullptr;  // grew while being read
  content.resize(got);
  if (!isValidUtf8(content)) return nullptr;
  Json plan = Json::object();
  plan["path"] = text;
  plan["text"] = std::move(content);
  return plan;
}

}  // namespace tq::shell
