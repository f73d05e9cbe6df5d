#pragma once
// A chart handed on: as an iReal page holding the chart as a link (".html"), or as audio of the band
// playing it for 1 to 12 choruses (the arranger run offline into a note list, rendered by the engine).
// Both land in the export folder with the toast that reveals them. The pure parts (the bounce, its
// lengths, the names) are free functions; `ChartExporter` runs an export for the sheet. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "band/arranger.h"
#include "band/mixer.h"
#include "base/js_json.h"
#include "charts/chart_file.h"
#include "charts/measures.h"
#include "chartview/chart_playback.h"

namespace tq::audio {
struct ArrangementRenderRequest;
struct RenderResult;
}  // namespace tq::audio
namespace tq::foundation {
class AppFiles;
class AppFolders;
}  // namespace tq::foundation

namespace tq::chartview {

class ChartViewStore;

inline constexpr int CHART_EXPORT_DEFAULT_CHORUSES = 1;
inline constexpr int CHART_EXPORT_MAX_CHORUSES = 12;
inline constexpr double BOUNCE_TAIL_SEC = 2.5;
inline constexpr int BOUNCE_MAX_BEATS = 200'000;
// The engine lets every render ring this long past the length it is asked for.
inline constexpr double ENGINE_RING_SEC = 1.5;
inline constexpr const char* CHART_EXPORT_CACHE = "opfs://Caches/exports/";

struct BounceOptions {
  std::vector<charts::ChartMeasure> measures;
  QString style;  // a style id
  QString seed;
  double bpm = 120;
  double beatQ = 1;
  int chorusCount = 1;
  band::Feel feel = band::Feel::automatic;
  bool constantEighths = false;
  bool extensions = true;
  band::Instruments instruments;
  double humanizeTiming = 1;
};

struct BouncedNote {
  band::Instrument inst = band::Instrument::drums;
  int note = 0;
  int vel = 0;
  double atSec = 0;
  double durSec = 0;
};

struct BounceResult {
  std::vector<BouncedNote> notes;  // by time
  double zeroSec = 0;              // where beat 1 of the music falls
  double musicSec = 0;             // choruses x chorusSec
  double chorusSec = 0;
  double secPerBeat = 0;
  QStringList warnings;
};

BounceResult bounceArrangement(const BounceOptions& options);
// One chorus with its repeats played out, in seconds at the tempo (quarters a minute).
double chorusSeconds(const std::vector<charts::ChartMeasure>& measures, double bpm, double beatQ = 1);
// The later of the music's end and the last note's end, and 2.5 s of tail.
double bounceDurationSec(const BounceResult& bounce);

double longestAudibleTakeSec(const std::vector<AudibleTake>& takes);
// The choruses that cover the longest audible take, 1 to 12; 1 without a chorus length or a take.
int coveringChoruses(double chorusSec, double longestTakeSec);

// The title without its extension ("chart" when empty); for audio, " (<style> <n>x)" after it.
QString suggestChartExportName(const QString& title, const std::optional<QString>& styleLabel, int choruses, bool audio = true);
// Runs of "/", "\" and ":" made "-", trimmed, `fallback` when nothing is left.
QString chartExportStem(const QString& name, const QString& fallback);

// The page holding the one chart as a link, written into `folder` (made when missing) as the
// percent-encoded name (else the title, else "chart") and ".html"; its path, or nothing on failure.
std::optional<QString> writeIrealHtmlFile(const foundation::AppFiles& files, const charts::ChartFile& chart,
                                          const QString& folder, const QString& name);

struct CountInClickAt {
  int level = 1;
  double atSec = 0;
  double gain = 0;
};
struct PlacedTake {
  QString uri;
  double atSec = 0;
  double gain = 1;
};
// What the engine renders: the notes shifted by `bandShiftSec`, the mixer's strips, takes and clicks,
// and the length of the bounce less the ring the engine adds itself.
audio::ArrangementRenderRequest arrangementRequest(const BounceResult& bounce, const band::ArrangerMixer::Snapshot& mix,
                                                   double bandShiftSec, const std::vector<CountInClickAt>& clicks,
                                                   const std::vector<PlacedTake>& takes, const std::string& format);

// The band, its count-in and the takes placed on one output timeline: the music's first beat after the
// count-in and late enough for every take's own start, each audible take (its mix gain times the
// recordings gain above 0) where it sits against the band on screen.
struct ChartAudioMix {
  double preRollSec = 0;  // the output time of the music's first beat
  double bandShiftSec = 0;
  std::vector<CountInClickAt> clicks;
  std::vector<PlacedTake> takes;
};
ChartAudioMix placeChartAudio(const BounceResult& bounce, const std::vector<AudibleTake>& takes, double recordingsGain,
                              int countInBars, int beatsPerBar);

struct ChartExportDeps {
  const foundation::AppFiles* files = nullptr;  // null: the program's
  foundation::AppFolders* folders = nullptr;    // null: nothing can be saved
  // The band's voices made ready; false when their banks cannot be loaded.
  std::function<void(std::function<void(bool)>)> prepareBand;
  std::function<band::ArrangerMixer::Snapshot()> mix;
  std::function<void(const audio::ArrangementRenderRequest&, std::function<void(std::optional<audio::RenderResult>)>)> render;
  // The engine's render progress to a listener; answers its remover.
  std::function<std::function<void()>(std::function<void(const Json&)>)> progress;
  std::function<void(const QString& path)> reveal;
};

// The export sheet's worker ("app.chartExport"): one export at a time.
class ChartExporter : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(bool progressSeen READ progressSeen NOTIFY changed)

 public:
  explicit ChartExporter(ChartExportDeps deps, QObject* parent = nullptr);
  ~ChartExporter() override;

  bool busy() const { return busy_; }
  QString phase() const { return phase_; }
  double fraction() const { return fraction_; }
  bool progressSeen() const { return progressSeen_; }

  // What the sheet starts with for the view: {audioPossible, format, choruses, maxChoruses}.
  Q_INVOKABLE QVariantMap openState(QObject* view) const;
  Q_INVOKABLE QString suggestName(QObject* view, const QString& format, int choruses) const;
  // "html" or "mp3"; `finished` tells how it went.
  Q_INVOKABLE void runExport(QObject* view, const QString& format, const QString& name, int choruses, bool withTakes);
  Q_INVOKABLE void reveal(const QString& path);

 Q_SIGNALS:
  void changed();
  // ok, or the message the alert shows.
  void finished(bool ok, const QString& message);
  void toast(const QVariantMap& toast);

 private:
  void exportHtml(const ChartViewStore& view, const QString& name);
  void exportAudio(const ChartViewStore& view, const QString& name, int choruses, std::vector<AudibleTake> takes);
  void end(bool ok, const QString& message);
  void saveToExportFolder(const QString& uri, const QString& fileName, bool removeAfter);

  ChartExportDeps deps_;
  bool busy_ = false;
  QString phase_;
  double fraction_ = 0;
  bool progressSeen_ = false;
  QString lastError_;
  std::function<void()> unlisten_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The program's exporter over the engine, the band and the export folder.
ChartExportDeps engineChartExportDeps(foundation::AppFolders* folders);

}  // namespace tq::chartview
