#pragma once
// A split from song to library entry: checks the environment and the free space, makes the song's
// folder, separates into it, and files the result as a split song in the library, replacing an
// earlier split of the same source only once the new one has succeeded. A failed split leaves no
// folder and no entry. Failures come back as the user's texts ("cancelled" stays as it is).
// Main thread.

#include <QString>
#include <cstdint>
#include <functional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/result.h"
#include "stemsplit/bridge.h"
#include "stemsplit/library.h"

namespace tq::foundation {
class AppFiles;
}

namespace tq::stemsplit {

class StemModels;

inline constexpr std::uint64_t kFreeSpaceFloorBytes = 314'572'800;  // 300 MiB

struct SplitterDeps {
  StemModels* models = nullptr;
  StemSeparation* separation = nullptr;
  StemLibrary* library = nullptr;
  foundation::AppFiles* files = nullptr;  // none: the page's app files
  const Clock* clock = nullptr;           // none: the process clock
  std::function<std::uint32_t()> random;  // none: the system's generator
};

class SongSplitter {
 public:
  explicit SongSplitter(SplitterDeps deps);
  ~SongSplitter();

  QCoro::Task<Result<StemSong>> separateSong(QString songUri, QString name, std::optional<QString> sourceKey,
                                             StemSeparation::OnProgress onProgress);

 private:
  SplitterDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::stemsplit
