/*
 * Exports a chart either as an HTML page or as a rendered audio mix, then copies the result to the
 * export folder. For audio, bounceArrangement runs the arranger offline into a list of notes,
 * placeChartAudio sets takes and count-in clicks against it, and arrangementRequest flattens
 * everything for the renderer. ChartExporter runs one export at a time, guarded by busy_, and
 * finishes through end. Its asynchronous callbacks share the alive flag and check it before
 * touching the object.
 */
#include "chartview/chart_export.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "audio/engine.h"
#include "audio/renders.h"
#include "bandplay/band_link.h"
#include "bandplay/mixer_store.h"
#include "charts/chart_compile.h"
#include "charts/ireal_link.h"
#include "chartview/chart_view_store.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/file_names.h"
#include "rhythm/count_in_plan.h"

namespace tq::chartview {

using namespace tq::charts;

namespace {

// Collects what the arranger sends, one second early so that nothing is ever late.
class CollectingSink final : public band::NoteSink {
 public:
  void noteOn(band::Instrument inst, int note, int vel, double atSec, double durSec) override {
    // Takes off the second that kBounceStartSec adds, so a note on the first downbeat is stored at
    // 0 and one played 0.02 early at -0.02.
    notes.push_back({inst, note, vel, atSec - 1, durSec});
  }
  void allOff() override {}
  double now() override { return 0; }
  std::vector<BouncedNote> notes;
};

// Must match the 1 that CollectingSink::noteOn subtracts, or the notes would shift against the
// start of the music.
constexpr double kBounceStartSec = 1;

QVariantMap exportToast(bool saved, const QString& path) {
  if (saved)
    return {{"tone", "ok"}, {"title", "Export complete"}, {"detail", path}, {"actionLabel", "Reveal in file manager"}, {"path", path}};
  return {{"tone", "bad"}, {"title", "Export failed"},
          {"detail", "Couldn't write to the export folder. You can change it in Settings."}};
}

// The two known codes have fixed sentences and ignore the engine's text. Another code shows the
// last engine error, or a general message when there is none.
QString audioMessage(const QString& error, const QString& lastEngineError) {
  if (error == u"no-banks") return QStringLiteral("The band\u2019s sounds could not be loaded.");
  if (error == u"no-notes") return QStringLiteral("There is nothing to render \u2014 the whole band is muted.");
  return lastEngineError.isEmpty() ? QStringLiteral("Export failed.") : lastEngineError;
}

}  // namespace

// Steps through the song beat by beat on an imaginary clock and returns the notes in time order.
// Empty measures or an unknown style return early with only secPerBeat filled in.
BounceResult bounceArrangement(const BounceOptions& o) {
  BounceResult out;
  const double beatQ = o.beatQ > 0 ? o.beatQ : 1;
  // The tempo counts quarters and beatQ is the length of a beat in quarters: 120 with beatQ 0.5
  // gives 0.25 seconds per beat. Tempos below 1 count as 1.
  out.secPerBeat = 60 / std::max(1.0, o.bpm) * beatQ;
  if (o.measures.empty() || !band::styleById(o.style)) return out;
  CollectingSink sink;
  band::ArrangerOptions a;
  a.style = o.style;
  a.measures = o.measures;
  a.seed = o.seed;
  a.sink = &sink;
  a.beatQ = beatQ;
  a.humanizeTiming = o.humanizeTiming;
  a.feel = o.feel;
  a.plan.expandRepeats = true;
  a.plan.instruments = o.instruments;
  a.plan.constantEighths = o.constantEighths;
  a.plan.extensions = o.extensions;
  // Offline: the next chorus is planned when it is asked for, not ahead on the event loop.
  a.post = [](std::function<void()>) {};
  band::ChartArranger arranger(std::move(a));
  // Runs again after each new chorus, and a warning that is already listed is not added twice.
  auto addWarnings = [&] {
    for (const QString& w : arranger.warnings())
      if (!out.warnings.contains(w)) out.warnings << w;
  };
  addWarnings();
  const double totalQ = arranger.totalQ();
  const int choruses = std::max(1, o.chorusCount);
  if (totalQ > 0) {
    // The clock at runs on through all choruses, while pos is the place within the current chorus
    // and returns to 0 at its end.
    double at = kBounceStartSec, pos = 0;
    int chorus = 1;
    arranger.seek(0);
    // The beat limit ends the loop even when the chart and the chorus count would ask for more.
    for (int beats = 0; beats < BOUNCE_MAX_BEATS; ++beats) {
      arranger.scheduleBeat(at, pos, out.secPerBeat);
      at += out.secPerBeat;
      pos += beatQ;
      // The small tolerance absorbs rounding in the repeated additions. If pos stopped a hair
      // short of the end, one beat too many would be scheduled.
      if (pos >= totalQ - 1e-9) {
        pos = 0;
        if (chorus >= choruses) {
          // The last fill leads into a final hit on the next downbeat, not into silence.
          arranger.scheduleFinalHit(at, out.secPerBeat);
          break;
        }
        ++chorus;
        arranger.nextChorus();
        addWarnings();
      }
    }
  }
  out.notes = std::move(sink.notes);
  // A stable sort keeps notes with equal times in the order the arranger sent them.
  std::stable_sort(out.notes.begin(), out.notes.end(), [](const BouncedNote& x, const BouncedNote& y) { return x.atSec < y.atSec; });
  if (!out.notes.empty() && out.notes.front().atSec < 0) {
    // Notes played ahead of the first downbeat would have negative times, so everything moves
    // later. If the earliest is at -0.02, zeroSec becomes 0.02 and the downbeat lies there.
    out.zeroSec = -out.notes.front().atSec;
    for (BouncedNote& n : out.notes) n.atSec += out.zeroSec;
  }
  // The nominal length without the final hit or ringing notes: 16 quarters with beatQ 1 and 0.5
  // seconds per beat make 8 seconds.
  out.chorusSec = totalQ / beatQ * out.secPerBeat;
  out.musicSec = choruses * out.chorusSec;
  return out;
}

// Gets the length from the compiled chart alone, without running the arranger. beatQ cancels out:
// 32 totalBeats at tempo 120 give 16 seconds for any positive beatQ.
double chorusSeconds(const std::vector<ChartMeasure>& measures, double bpm, double beatQ) {
  if (measures.empty()) return 0;
  const double q = beatQ > 0 ? beatQ : 1;
  const CompiledChart chart = compileChart(measures);
  return chart.totalBeats / q * (60 / std::max(1.0, bpm) * q);
}

// Ends at the later of the nominal music end and the last sounding note, then adds the tail.
// zeroSec is included because the notes were already moved by it.
double bounceDurationSec(const BounceResult& bounce) {
  double end = bounce.zeroSec + bounce.musicSec;
  for (const BouncedNote& n : bounce.notes) end = std::max(end, n.atSec + n.durSec);
  return end + BOUNCE_TAIL_SEC;
}

double longestAudibleTakeSec(const std::vector<AudibleTake>& takes) {
  double longest = 0;
  for (const AudibleTake& t : takes) {
    // Written as a negated test so that a NaN gain is skipped along with zero and negative ones.
    if (!(t.gain > 0)) continue;
    // The start offset is cut from the take and a positive origin offset pushes it later: 10
    // seconds long, start 2 and origin 1 reach to 9.
    longest = std::max(longest, std::max(0.0, t.durationSec - t.startOffsetSec) + std::max(0.0, t.originOffsetSec));
  }
  return longest;
}

// Finds the smallest number of choruses that covers the longest take: 50 seconds over a 16 second
// chorus is 3.125, so 4. When either length is missing the default is used.
int coveringChoruses(double chorusSec, double longestTakeSec) {
  if (!(chorusSec > 0) || !(longestTakeSec > 0)) return CHART_EXPORT_DEFAULT_CHORUSES;
  // Without the small subtraction, a take that fits two choruses exactly could be rounded up to
  // three.
  return std::clamp(static_cast<int>(std::ceil(longestTakeSec / chorusSec - 1e-9)), 1, CHART_EXPORT_MAX_CHORUSES);
}

// Drops a short extension from the title and, for audio, adds the style and a chorus count above
// one. "Tune.mp3" with "Swing" and 3 choruses becomes "Tune (Swing 3x)".
QString suggestChartExportName(const QString& title, const std::optional<QString>& styleLabel, int choruses, bool audio) {
  static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{1,5}$"));
  QString base = title.trimmed().isEmpty() ? QStringLiteral("chart") : title.trimmed();
  base.remove(extension);
  // A title such as ".mp3" consists of nothing but an extension, so the fallback is needed a
  // second time.
  if (base.isEmpty()) base = QStringLiteral("chart");
  if (!audio) return base;
  QStringList tag;
  if (styleLabel && !styleLabel->isEmpty()) tag << *styleLabel;
  if (choruses > 1) tag << QStringLiteral("%1x").arg(choruses);
  return tag.isEmpty() ? base : base + QStringLiteral(" (") + tag.join(u' ') + u')';
}

QString chartExportStem(const QString& name, const QString& fallback) {
  QString out = foundation::fileStemFrom(name);
  if (out.isEmpty()) out = fallback;
  // Short enough for the ".html" its callers add.
  const QString fitted = foundation::fileNameWithin(out, QStringLiteral("html"));
  // Removes the five characters of ".html" again, so that callers can add the ending they need.
  return fitted.left(fitted.size() - 5);
}

std::optional<QString> writeIrealHtmlFile(const foundation::AppFiles& files, const ChartFile& chart, const QString& folder,
                                          const QString& name) {
  (void)files.makeDirectory(folder);  // a failure shows in the write
  // A blank name falls back to the chart's title, and a blank title to "chart".
  const QString wanted = !name.trimmed().isEmpty() ? name : !chart.title.trimmed().isEmpty() ? chart.title : QStringLiteral("chart");
  // The stem is percent-encoded because the returned path is later used as a URI. The name in the
  // export folder is built separately and stays readable.
  const QString file = percentEncodeComponent(chartExportStem(wanted, QStringLiteral("chart"))) + QStringLiteral(".html");
  const QString path = folder.endsWith(u'/') ? folder + file : folder + u'/' + file;
  if (!files.writeAsString(path, irealHtml({chart}, QString())).ok()) return std::nullopt;
  return path;
}

// Fills parallel arrays in which one index describes one note, take or click. Fields of a group
// must therefore be pushed together, or the renderer would pair values from different items.
audio::ArrangementRenderRequest arrangementRequest(const BounceResult& bounce, const band::ArrangerMixer::Snapshot& mix,
                                                   double bandShiftSec, const std::vector<CountInClickAt>& clicks,
                                                   const std::vector<PlacedTake>& takes, const std::string& format) {
  audio::ArrangementRenderRequest q;
  for (const BouncedNote& n : bounce.notes) {
    q.channels.push_back(static_cast<int>(n.inst));  // drums 0, bass 1, piano 2
    q.midi.push_back(n.note);
    q.velocities.push_back(n.vel);
    // Note times already contain zeroSec, so only the shift from placeChartAudio is added. A
    // negative shift counts as 0.
    q.atSec.push_back(n.atSec + std::max(0.0, bandShiftSec));
    q.durSec.push_back(n.durSec);
  }
  band::appendRenderStrips(mix, q.gains, q.pans, q.presets);
  for (const PlacedTake& t : takes) {
    q.takePaths.push_back(t.uri.toStdString());
    q.takeAtSec.push_back(t.atSec);
    q.takeGains.push_back(t.gain);
  }
  for (const CountInClickAt& c : clicks) {
    q.countInLevels.push_back(c.level);
    q.countInAtSec.push_back(c.atSec);
    q.countInGains.push_back(c.gain);
  }
  // The length follows the band and the nominal music, and a take that runs longer does not extend
  // it. The floor keeps the request at a tenth of a second or more.
  q.durSecTotal = std::max(0.1, bounceDurationSec(bounce) + std::max(0.0, bandShiftSec) - ENGINE_RING_SEC);
  q.format = format;
  return q;
}

// Puts the band, the takes and the count-in on one timeline. Each take's gain is multiplied by the
// recordings gain, and silent takes or those without a URI are left out; a recordings gain that is
// not finite counts as 0 and so drops them all.
ChartAudioMix placeChartAudio(const BounceResult& bounce, const std::vector<AudibleTake>& takes, double recordingsGain,
                              int countInBars, int beatsPerBar) {
  ChartAudioMix out;
  std::vector<double> starts, origins;
  for (const AudibleTake& t : takes) {
    const double gain = t.gain * (std::isfinite(recordingsGain) ? recordingsGain : 0);
    if (!(gain > 0) || t.uri.isEmpty()) continue;
    // The time of 0 is filled in after the alignment. starts and origins grow in step with
    // out.takes, since the results are matched by index.
    out.takes.push_back({t.uri, 0, gain});
    starts.push_back(t.startOffsetSec);
    origins.push_back(t.originOffsetSec);
  }
  rhythm::CountInPlan plan;
  double countInSec = 0;
  if (countInBars > 0 && bounce.secPerBeat > 0) {
    plan = rhythm::standardCountInPlan({.bars = double(countInBars), .beatsPerBar = double(std::max(1, beatsPerBar)),
                                        .secPerBeat = bounce.secPerBeat, .startAt = 0});
    // plan.total counts beats, so 4 beats at 0.5 seconds make a count-in of 2 seconds.
    countInSec = plan.total * bounce.secPerBeat;
  }
  const rhythm::BounceAlignment at = rhythm::alignBounce(bounce.zeroSec, starts, origins, countInSec);
  out.preRollSec = at.preRollSec;
  out.bandShiftSec = at.bandShiftSec;
  for (size_t i = 0; i < out.takes.size() && i < at.takeAtSec.size(); ++i) out.takes[i].atSec = at.takeAtSec[i];
  // The clicks end where the music begins.
  for (int i = 0; i < plan.total && i < static_cast<int>(plan.clicks.size()); ++i) {
    const auto& c = plan.clicks[static_cast<size_t>(i)];
    // The plan's clicks count from 0, so they are moved to end at the pre-roll: with a pre-roll of
    // 2.5 and a count-in of 2, the first click time of 0 becomes 0.5.
    out.clicks.push_back({c.slot, at.preRollSec - countInSec + c.atSec, c.gain});
  }
  return out;
}

// ---- the exporter -----------------------------------------------------------------------------

ChartExporter::ChartExporter(ChartExportDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

// Clearing the flag makes callbacks still held by the band loader, the renderer or the progress
// source return before they use the destroyed object.
ChartExporter::~ChartExporter() {
  *alive_ = false;
  if (unlisten_) std::exchange(unlisten_, nullptr)();
}

// Supplies the starting values for an export. Audio needs a renderer, an active band and at least
// one bar, and the suggested chorus count is just enough for the longest audible take.
QVariantMap ChartExporter::openState(QObject* viewObject) const {
  auto* view = qobject_cast<ChartViewStore*>(viewObject);
  if (!view || !view->chart()) return {{"audioPossible", false}, {"format", "html"}, {"choruses", 1}};
  const bool audio = static_cast<bool>(deps_.render) && view->bandActive() && view->barCount() > 0;
  // A beat of note value 8 is 4.0 / 8 = 0.5 quarters long.
  const double chorus = chorusSeconds(view->measures(), view->tempo(), 4.0 / view->noteValue());
  const std::vector<AudibleTake> takes = view->exportTakes();
  return {{"audioPossible", audio},
          {"format", audio ? "mp3" : "html"},
          {"choruses", coveringChoruses(chorus, longestAudibleTakeSec(takes))},
          {"maxChoruses", CHART_EXPORT_MAX_CHORUSES},
          {"hasTakes", !takes.empty()}};
}

QString ChartExporter::suggestName(QObject* viewObject, const QString& format, int choruses) const {
  auto* view = qobject_cast<ChartViewStore*>(viewObject);
  if (!view) return QStringLiteral("chart");
  const bool audio = format == u"mp3";
  const std::optional<QString> label = view->bandActive() ? std::optional<QString>(view->styleLabel()) : std::nullopt;
  return suggestChartExportName(view->title().isEmpty() ? QStringLiteral("Scores") : view->title(), label, choruses, audio);
}

void ChartExporter::reveal(const QString& path) {
  if (deps_.reveal) deps_.reveal(path);
}

// Starts one export and returns at once, without a signal, when another is running or there is no
// chart. Phase, fraction and last error are reset before changed is emitted, so that listeners do
// not see values from the previous run.
void ChartExporter::runExport(QObject* viewObject, const QString& format, const QString& name, int choruses, bool withTakes) {
  auto* view = qobject_cast<ChartViewStore*>(viewObject);
  if (busy_ || !view || !view->chart()) return;
  busy_ = true;
  phase_ = format == u"mp3" ? QStringLiteral("decode") : QString();
  fraction_ = 0;
  progressSeen_ = false;
  lastError_.clear();
  Q_EMIT changed();
  if (format == u"html") {
    exportHtml(*view, name);
  } else {
    exportAudio(*view, name, std::clamp(choruses, 1, CHART_EXPORT_MAX_CHORUSES),
                withTakes ? view->exportTakes() : std::vector<AudibleTake>{});
  }
}

// The common way out for success and failure. The listener is dropped and busy_ cleared before
// finished is emitted, so code reacting to that signal can start the next export.
void ChartExporter::end(bool ok, const QString& message) {
  // The exchange empties the member before the call, so the stored function runs once even though
  // the destructor makes the same check.
  if (unlisten_) std::exchange(unlisten_, nullptr)();
  busy_ = false;
  Q_EMIT changed();
  Q_EMIT finished(ok, message);
}

void ChartExporter::saveToExportFolder(const QString& uri, const QString& fileName, bool removeAfter) {
  const foundation::AppFiles& files = deps_.files ? *deps_.files : foundation::appFiles();
  foundation::SaveResult saved;
  if (deps_.folders) saved = deps_.folders->saveBytesAsFile(fileName, uri);
  // The source is a temporary file, deleted after the copy has been tried, whether or not it
  // succeeded.
  if (removeAfter) (void)files.deleteAsync(uri);
  Q_EMIT toast(exportToast(saved.kind == foundation::SaveResult::Kind::saved, saved.path));
}

// Writes the page to the cache folder first and then copies it to the export folder under its
// readable name. The whole path runs synchronously, so finished is emitted before runExport
// returns.
void ChartExporter::exportHtml(const ChartViewStore& view, const QString& name) {
  const foundation::AppFiles& files = deps_.files ? *deps_.files : foundation::appFiles();
  // The chart as it is written, in its own key: the view's transposition is only a way of reading it.
  const ChartFile& chart = *view.chart();
  const auto path = writeIrealHtmlFile(files, chart, QString::fromLatin1(CHART_EXPORT_CACHE), name.trimmed().isEmpty() ? view.title() : name);
  if (!path) return end(false, QStringLiteral("Export failed."));
  const QString wanted = !name.trimmed().isEmpty() ? name : !chart.title.trimmed().isEmpty() ? chart.title : QStringLiteral("chart");
  saveToExportFolder(*path, chartExportStem(wanted, QStringLiteral("chart")) + QStringLiteral(".html"), true);
  end(true, {});
}

// Starts a chain of callbacks: prepare the band, bounce the notes, render, save. Everything needed
// from the view is read before prepareBand, so the later steps do not depend on the view still
// existing or being unchanged.
void ChartExporter::exportAudio(const ChartViewStore& view, const QString& name, int choruses, std::vector<AudibleTake> takes) {
  if (!deps_.render || !deps_.prepareBand || !view.bandActive()) return end(false, QStringLiteral("Export failed."));
  if (deps_.progress) {
    unlisten_ = deps_.progress([this, alive = alive_](const Json& p) {
      if (!*alive || !busy_) return;
      const std::string phase = p.value("phase", std::string());
      if (phase == "error") {
        // Only stores the message. The export itself ends in the render callback, which shows this
        // text when no result arrives.
        lastError_ = QString::fromStdString(p.value("message", std::string()));
        return;
      }
      progressSeen_ = true;
      // An unknown phase name leaves the current one in place, and fractions outside 0 to 1 are
      // clamped.
      if (phase == "decode" || phase == "render" || phase == "encode") phase_ = QString::fromStdString(phase);
      if (p.contains("fraction") && p["fraction"].is_number()) fraction_ = std::clamp(p["fraction"].get<double>(), 0.0, 1.0);
      Q_EMIT changed();
    });
  }
  BounceOptions o;
  o.measures = view.measures();
  o.style = view.styleId();
  // Built from the chart's URI and the transposition, so repeated exports of the same chart in the
  // same key pass the same seed.
  o.seed = view.uri() + u'|' + QString::number(view.transposition());
  o.bpm = view.tempo();
  o.beatQ = 4.0 / view.noteValue();
  o.chorusCount = choruses;
  o.feel = view.bandFeel();
  o.constantEighths = view.constantEighths();
  o.extensions = view.extensions();
  const int countInBars = std::max(0, view.countInBars());
  const int beatsPerBar = std::max(1, view.beatsPerBar());
  const QString fileName = chartExportStem(name.trimmed().isEmpty() ? view.title() : name, QStringLiteral("export")) +
                           QStringLiteral(".mp3");
  // The lambda is mutable because it fills in o.instruments once the band is ready and the mix can
  // be read.
  deps_.prepareBand([this, alive = alive_, o, countInBars, beatsPerBar, fileName, takes = std::move(takes)](bool ready) mutable {
    if (!*alive) return;
    if (!ready) return end(false, audioMessage(QStringLiteral("no-banks"), {}));
    const band::ArrangerMixer::Snapshot mix = deps_.mix ? deps_.mix() : band::ArrangerMixer::Snapshot{};
    // The tracks are read in the order 2, 1, 0, the reverse of their numbering. A gain of 0 leaves
    // that instrument out of the bounce.
    o.instruments = {mix.tracks[2].gain > 0, mix.tracks[1].gain > 0, mix.tracks[0].gain > 0};
    // A muted band still gives the music its length, for the takes laid over it.
    const BounceResult bounce = bounceArrangement(o);
    const ChartAudioMix placed = placeChartAudio(bounce, takes, mix.recGain, countInBars, beatsPerBar);
    // Fails only when there are neither notes nor audible takes, so a fully muted band can still
    // be exported with its recordings.
    if (bounce.notes.empty() && placed.takes.empty()) return end(false, audioMessage(QStringLiteral("no-notes"), {}));
    phase_ = QStringLiteral("render");
    Q_EMIT changed();
    deps_.render(arrangementRequest(bounce, mix, placed.bandShiftSec, placed.clicks, placed.takes, "mp3"),
                 [this, alive, fileName](std::optional<audio::RenderResult> result) {
                   if (!*alive) return;
                   // This code is not one of the fixed ones in audioMessage, so the user sees the
                   // error kept by the progress listener, if there was one.
                   if (!result || result->uri.empty()) return end(false, audioMessage(QStringLiteral("render-failed"), lastError_));
                   saveToExportFolder(QString::fromStdString(result->uri), fileName, true);
                   end(true, {});
                 });
  });
}

// Connects the exporter to the running engine and mixer. The folders pointer is borrowed and
// captured by reveal, so it must outlive the returned object and its copies.
ChartExportDeps engineChartExportDeps(foundation::AppFolders* folders) {
  ChartExportDeps d;
  d.folders = folders;
  d.prepareBand = [](std::function<void(bool)> done) {
    auto& engine = audio::TarvelloAudio::instance();
    engine.ensureAudioContext();
    bandplay::arrangerPrepare(engine, std::move(done));
  };
  d.mix = [] { return bandplay::MixerStore::instance().arrangerMixSnapshot(); };
  d.render = [](const audio::ArrangementRenderRequest& q, std::function<void(std::optional<audio::RenderResult>)> done) {
    audio::TarvelloAudio::instance().renders().renderArrangement(q, std::move(done));
  };
  d.progress = [](std::function<void(const Json&)> listener) -> std::function<void()> {
    // The returned function shares ownership of the subscription, which therefore lives as long as
    // that function or a copy of it does.
    auto sub = std::make_shared<audio::Subscription>(audio::TarvelloAudio::instance().addListener("onExportProgress", std::move(listener)));
    return [sub] { sub->remove(); };
  };
  d.reveal = [folders](const QString& path) {
    if (folders) folders->revealInExplorer(path);
  };
  return d;
}

}  // namespace tq::chartview
