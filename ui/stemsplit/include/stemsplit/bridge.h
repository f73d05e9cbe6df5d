#pragma once
// One separation job from end to end over the host's stems commands: clear old job folders, prepare
// a new one, decode the song at 44,100 Hz, upload it as the job's WAV in 8 MiB pieces, start the
// separation (listening first), follow its progress, read each stem back, encode it to MP3 at
// 192 kbit/s into the private file system, and remove the job folder whatever happened.
// One job at a time per bridge. Progress is 92 % separation and 8 % reading and encoding, and never
// falls within a job. Decoding, WAV writing, reading stems and encoding run on workers, the stems
// side by side, each as soon as the host has read it back (the encoding share is the stems'
// fractions summed); the bridge itself, its listeners and its answers live on the main thread. A cancel that this bridge asked for
// ends the job with "cancelled" at the next step, also before the separation starts or while stems
// are encoded; a separation that ends on its own with a failure is never reported as a cancel.
//
// `StemSeparation` is the thin facade the rest of the interface uses.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/result.h"

namespace tq::foundation {
class AppFiles;
}

namespace tq::stemsplit {

class StemsHost;

// The order stems are read from a finished job; a job reporting n sources yields the first n.
inline constexpr std::array<const char*, 6> STEM_NAMES = {"drums", "bass", "other", "vocals", "guitar", "piano"};
inline constexpr double kSeparationShare = 0.92;

struct SeparationAnswer {
  QStringList stems;
  double durationSec = 0;
};

struct ProgressRecord {
  int done = 0;  // 0..1000
  int total = 1000;
};

struct BridgeDeps {
  StemsHost* host = nullptr;               // none: separation is unavailable here
  foundation::AppFiles* files = nullptr;   // none: the page's app files
  const Clock* clock = nullptr;            // none: the process clock (job identifiers)
  std::function<std::uint32_t()> random;   // none: the system's generator
};

class StemsBridge {
 public:
  explicit StemsBridge(BridgeDeps deps);
  ~StemsBridge();
  StemsBridge(const StemsBridge&) = delete;
  StemsBridge& operator=(const StemsBridge&) = delete;

  bool available() const { return deps_.host != nullptr; }
  bool busy() const { return busy_; }

  // The model path and the flag are the protocol's and are not used.
  QCoro::Task<Result<SeparationAnswer>> separate(QString songUri, QString modelPath, QString outDir, bool flag);
  void cancel();

  // Every listener hears every progress record; the name is not looked at. Removing twice is harmless.
  class Subscription {
   public:
    Subscription() = default;
    explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
    void remove() {
      if (auto r = std::exchange(remove_, nullptr)) r();
    }

   private:
    std::function<void()> remove_;
  };
  Subscription addListener(const QString& eventName, std::function<void(ProgressRecord)> listener);

  // "w" + the time in base 36 + 4 random base-36 characters, only a-z and 0-9.
  QString makeJobId();

 private:
  struct JobEnd;
  QCoro::Task<Result<SeparationAnswer>> runJob(QString jobId, QString songUri, QString outDir);
  QCoro::Task<Result<JobEnd>> waitForJob(QString jobId);
  struct StemEncoding;
  QCoro::Task<Status> encodeStems(QString jobId, QString outDir, int count);
  void publish(double progress);
  void warnUnavailable();

  BridgeDeps deps_;
  bool busy_ = false;
  bool cancelRequested_ = false;
  double highWater_ = 0;
  bool warned_ = false;
  std::uint64_t nextListener_ = 1;
  std::map<std::uint64_t, std::function<void(ProgressRecord)>> listeners_;
  std::shared_ptr<StemEncoding> encoding_;  // while stems are encoded
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A title and body that replace the studio's own model texts; none under this host.
struct ModelInfoCopy {
  QString title;
  QString body;
};

class StemSeparation {
 public:
  using OnProgress = std::function<void(int done, int total, std::optional<double> etaSec)>;
  explicit StemSeparation(StemsBridge* bridge);

  const bool NATIVE_SEPARATION_AVAILABLE;

  // "separation-unavailable" without a working bridge. The listener goes when the job ends.
  QCoro::Task<Result<SeparationAnswer>> separate(QString songUri, QString modelPath, QString outDir, bool flag,
                                                 OnProgress onProgress = {});
  void cancelSeparation();
  std::optional<ModelInfoCopy> modelInfoCopy() const { return std::nullopt; }

 private:
  StemsBridge* bridge_;
};

}  // namespace tq::stemsplit
