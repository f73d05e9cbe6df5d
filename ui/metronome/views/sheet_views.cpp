/*
 * Gives the metronome's QML sheets their rules, their click sampler and their record level.
 * SheetRules turns QML values into plain ones, asks the rule functions and turns the answers back.
 * programSamplerDeps fills the sampler session's hooks with the recorder, decoder, trimmer, prompt
 * and timers, whose results come back through callbacks or a coroutine. registerSheetTypes makes
 * the types known to QML and must run before a page that imports them is loaded.
 */
#include "metronome/sheet_views.h"

#include "metronome/drummer_picture.h"

#include <QtQml/qqml.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "audio/analysis.h"
#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "audio/player_wrapper.h"
#include "audio/render_wrapper.h"
#include "audio/sample_cache.h"
#include "decoder/decoder.h"
#include "base/clock.h"
#include "foundation/app_files.h"
#include "kit/overlays.h"
#include "recording/take_recorder.h"
#include "foundation/strings.h"
#include "metronome/editor_rules.h"
#include "metronome/groove_editor.h"
#include "rhythm/grooves.h"
#include "rhythm/meter.h"
#include "metronome/sheet_rules.h"
#include "webview/private_files.h"

namespace tq::metronome {
namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<AccelField> fieldOf(const QString& name) {
  return accelFieldNamed(name.toStdString());
}

// A missing number must reach QML as null; an empty QVariant would arrive there as undefined.
QVariant orNull(const std::optional<double>& v) {
  return v ? QVariant(*v) : QVariant::fromValue(nullptr);
}

}  // namespace

double SheetRules::shuffleSwing() const {
  return rhythm::SHUFFLE_SWING;
}
QString SheetRules::t(const QString& key, const QString& defaultText, const QVariantMap& values) const {
  return foundation::t(key, defaultText, values);
}
// The answer is an empty URL when the path is empty, does not split into app file segments, has no
// file system to resolve it, or has no host path. Callers need to test for that before using it.
QUrl SheetRules::fileUrl(const QString& path) const {
  const std::optional<QStringList> segments = foundation::appFileSegments(path);
  webview::PrivateFileSystem* files = webview::privateFiles();
  if (path.isEmpty() || !segments || !files) return {};
  const auto host = files->hostPath(*segments);
  if (!host.ok()) return {};
  return QUrl::fromLocalFile(QString::fromStdString(host.value().string()));
}
QVariantList SheetRules::builtInGrooves() const {
  QVariantList out;
  for (const rhythm::GrooveDefinition& g : rhythm::grooves()) out.push_back(QVariantMap{{"id", qtext(g.id)}, {"name", qtext(g.name)}});
  return out;
}
double SheetRules::swingAt(double position) const {
  return swingAtSliderPosition(position);
}
double SheetRules::swingPosition(double swing) const {
  return sliderPositionOfSwing(swing);
}
double SheetRules::swingWritten(double position) const {
  return swingWrittenAt(position);
}
// The namespace is spelled out here and in other methods that share a rule's name: the bare name
// would find the member first, which would then call itself without end.
bool SheetRules::swingApplies(int subdivision) const {
  return metronome::swingApplies(subdivision);
}
bool SheetRules::swingOn(int subdivision, double swing) const {
  return metronome::swingOn(subdivision, swing);
}
QString SheetRules::swingText(int subdivision, double swing) const {
  return QString::fromStdString(swingValueText(subdivision, swing));
}
QString SheetRules::subKey(int denominator) const {
  return qtext(metronome::subKey(denominator));
}
QString SheetRules::subName(int pulses, int denominator) const {
  return qtext(subdivisionName(pulses, denominator));
}

// Placing and picking a handle take no step from QML, so they build the track with 5. Only
// rangeValueAt uses the caller's step.
double SheetRules::rangeHandleX(double min, double max, double width, double value) const {
  return RangeSliderTrack{min, max, 5, width}.handleX(value);
}
double SheetRules::rangeValueAt(double min, double max, double step, double width, double x) const {
  return RangeSliderTrack{min, max, step, width}.valueAt(x);
}
QString SheetRules::rangePick(double min, double max, double width, double x, double a, double b) const {
  return RangeSliderTrack{min, max, 5, width}.pick(x, a, b) == RangeHandle::a ? QStringLiteral("a")
                                                                               : QStringLiteral("b");
}

QVariantMap SheetRules::stepMeter(double everyBars, int barsPlayed, bool countingIn) const {
  const StepMeterState m = metronome::stepMeter(everyBars, barsPlayed, countingIn);
  return {{"every", m.every},
          {"position", m.position},
          {"segments", m.segments},
          {"filled", m.filled},
          {"value", QString::fromStdString(m.value)}};
}
double SheetRules::compactMeterWidth(double rowWidth) const {
  return compactStepMeterWidth(rowWidth);
}
QString SheetRules::accelPadTitle(const QString& field) const {
  const auto f = fieldOf(field);
  return f ? qtext(metronome::accelPadTitle(*f)) : QString();
}
// Null stands both for an unknown field name and for text the rule gives no value for, so QML
// cannot tell the two apart.
QVariant SheetRules::accelPadValue(const QString& field, const QString& text) const {
  const auto f = fieldOf(field);
  return orNull(f ? metronome::accelPadValue(*f, text.toStdString()) : std::nullopt);
}
// An unknown field leaves the value as it was, so the caller can assign the result without
// checking.
double SheetRules::accelStepped(const QString& field, double current, int direction) const {
  const auto f = fieldOf(field);
  return f ? metronome::accelStepped(*f, current, direction) : current;
}
int SheetRules::rampMinutes(double rampSeconds) const {
  return metronome::rampMinutes(rampSeconds);
}
int SheetRules::rampSeconds(double rampSeconds) const {
  return rampSecondsPart(rampSeconds);
}
double SheetRules::rampWithMinutes(double rampSeconds, int minutes) const {
  return rampSecondsWithMinutes(rampSeconds, minutes);
}
double SheetRules::rampWithSeconds(double rampSeconds, int seconds) const {
  return rampSecondsWithSeconds(rampSeconds, seconds);
}
double SheetRules::clampBpm(double value) const {
  return rhythm::clampBpm(value);
}
double SheetRules::clampBpmFine(double value) const {
  return rhythm::clampBpmFine(value);
}

double SheetRules::arcDegrees(double remaining, double total) const {
  return timerArcDegrees(remaining, total);
}
// Only the height depends on withTime; the other measures follow from big alone.
QVariantMap SheetRules::timesUpPlate(bool big, bool withTime) const {
  const TimesUpPlate& p = metronome::timesUpPlate(big);
  return {{"width", p.width},   {"radius", p.radius},         {"above", p.above},
          {"tile", p.tile},     {"icon", p.icon},             {"beforeTitle", p.beforeTitle},
          {"title", p.title},   {"beforeTime", p.beforeTime}, {"time", p.time},
          {"below", p.below},   {"height", p.height(withTime)}};
}

QVariantMap SheetRules::editorGrid(double width) const {
  const EditorGrid g = metronome::editorGrid(width);
  return {{"cell", g.cell}, {"group", g.group}, {"centred", g.centred}};
}
QVariant SheetRules::editorTempo(const QString& text) const {
  return orNull(editorTempoFromKeypad(text.toStdString()));
}

// The hooks may be called after the recorder is gone, so they hold it by QPointer. They then still
// answer: not started, no clip, or 0 ms elapsed. A session waiting on done is therefore not left
// hanging.
void recordThrough(ClickSamplerDeps& d, recording::TakeRecorder& recorder) {
  QPointer<recording::TakeRecorder> take(&recorder);
  d.startRecorder = [take](std::function<void(bool)> done) {
    if (!take) return done(false);
    // A start that succeeds but reports false counts as not started, the same as an error.
    take->start({}, [done = std::move(done)](Result<bool> started) { done(started.ok() && *started); });
  };
  d.stopRecorder = [take](std::function<void(std::optional<RecordedClip>)> done) {
    if (!take) return done(std::nullopt);
    take->stopAndSave([take, done = std::move(done)](std::optional<recording::TakeCapture> capture) {
      if (!capture) return done(std::nullopt);
      // The capture is copied because discard may be called long after this callback has returned.
      // The recorder is tested again then, as it may have gone in the meantime.
      auto discard = [take, kept = *capture] {
        if (take) take->discard(kept);
      };
      done(RecordedClip{capture->uri, capture->durationSec, std::move(discard)});
    });
  };
  d.recorderElapsedMs = [take] { return take ? take->durationMillis() : 0.0; };
}

namespace {

// One decode of a click's source, on a worker: no more of it than a beat sound may be.
ClickSourceAudio measureClickSource(audio::AudioLoader& loader, const std::string& path, double rate) {
  // Runs off the interface thread, so it works only on its arguments and locals. When the file
  // cannot be read, the result goes back with its default kind.
  ClickSourceAudio out;
  auto bytes = loader.readFile(path);
  if (!bytes.ok()) return out;
  // Starting from unreadable means a failure that sets no reason is not mistaken for a refusal.
  // Only beyondLimits, such as a sound longer than the limit passed in, becomes refused.
  auto why = decoder::DecodeFailure::unreadable;
  auto decoded = decoder::decodeAudio(*bytes, rate, {audio::kMaxBeatSoundSec}, &why);
  if (!decoded.ok()) {
    if (why == decoder::DecodeFailure::beyondLimits) out.kind = ClickSourceAudio::Kind::refused;
    return out;
  }
  // The channels are moved, not copied, so from here on the samples are read from buffer and no
  // longer from decoded.
  audiograph::AudioBuffer buffer;
  buffer.sampleRate = decoded->sampleRate;
  buffer.channels = std::move(decoded->channels);
  out.kind = ClickSourceAudio::Kind::decoded;
  out.wave = audio::waveformOf(buffer, SAMPLE_BARS);
  // For example, 22050 frames at 44100 Hz give 0.5 seconds. A rate of zero gives 0 instead of a
  // division by zero.
  out.durationSec = buffer.sampleRate > 0 ? static_cast<double>(buffer.frames()) / buffer.sampleRate : 0;
  return out;
}

}  // namespace

ClickSamplerDeps programSamplerDeps(QObject* owner) {
  ClickSamplerDeps d;
  recordThrough(d, recording::takeRecorder());
  // The uri is taken by value because a coroutine keeps its parameters across a suspension, while
  // a reference could dangle. Captures would live in the lambda object and not in the coroutine's
  // frame, so there are none.
  d.measure = [](QString uri) -> QCoro::Task<ClickSourceAudio> {
    auto& engine = audio::TarvelloAudio::instance();
    audio::AudioLoader* loader = &engine.loader();
    // The rate and the path are settled before the work moves to another thread. The worker gets
    // copies of them and the loader's pointer, which has to stay valid until the worker ends.
    const double rate = engine.contextSampleRate();
    const std::string path = audio::resolvePlayerPath(uri.toStdString());
    co_return co_await QtConcurrent::run([loader, path, rate] { return measureClickSource(*loader, path, rate); });
  };
  d.trimAvailable = audio::TRIM_AVAILABLE;
  d.trim = [](const QString& uri, double start, double end, std::function<void(std::optional<QString>)> done) {
    audio::RenderWrapper::instance().trimRecordingFile(
        uri.toStdString(), start, end, [done = std::move(done)](std::optional<audio::RenderResult> r) {
          done(r ? std::optional(QString::fromStdString(r->uri)) : std::nullopt);
        });
  };
  d.makePlayer = makeGraphShortSound;
  d.promptName = [](const QString& title, const QString& prefill, std::function<void(std::optional<QString>)> done) {
    kit::PromptRequest request;
    request.title = title;
    request.defaultValue = prefill;
    kit::Overlays::instance().promptText(request, std::move(done));
  };
  d.after = [owner](int ms, std::function<void()> fn) -> std::function<void()> {
    // The returned function cancels by clearing this shared flag: the timer still fires but skips
    // fn. Timer and canceller each hold the flag, so cancelling after the timer has fired changes
    // nothing.
    auto live = std::make_shared<bool>(true);
    // With owner as the context, the call is dropped if the owner is destroyed first.
    QTimer::singleShot(ms, owner, [live, fn = std::move(fn)] {
      if (*live) fn();
    });
    return [live] { *live = false; };
  };
  d.nowMs = [] { return processClock().nowMs(); };
  return d;
}

// The base is not yet built when this is passed, so programSamplerDeps may only keep the pointer
// for later, as its after hook does, and must not use the object.
ProgramClickSampler::ProgramClickSampler(QObject* parent) : ClickSamplerSession(programSamplerDeps(this), parent) {}

void RecordLevelFeed::setActive(bool on) {
  if (on == active()) return;
  if (on) {
    QPointer<RecordLevelFeed> self(this);
    stop_ = audio::liveTuner().subscribeRecordLevel([self](double peak, double) {
      // Levels may come from the capture's thread; they are shown on the main one.
      QMetaObject::invokeMethod(qApp, [self, peak] {
        // The feed is tested here, when the posted call runs, because it may have been destroyed
        // since the level was measured.
        if (self) Q_EMIT self->level(peak);
      });
    });
  } else {
    // The member is emptied before stop runs, so a call that comes back in meanwhile finds nothing
    // left to stop. A moved-from std::function has no promised state, hence the explicit nullptr.
    auto stop = std::move(stop_);
    stop_ = nullptr;
    if (stop) stop();
  }
  Q_EMIT activeChanged();
}

void registerSheetTypes() {
  // The static's initialiser runs once, so repeated calls do not register the types again.
  static const bool once = [] {
    const char* uri = "Tarvello.Metronome";
    qmlRegisterType<CustomGrooves>(uri, 1, 0, "CustomGrooves");
    qmlRegisterType<GrooveEditorSession>(uri, 1, 0, "GrooveEditorSession");
    // QML sees the plain session name but gets the subclass, which can be built from a parent
    // alone because it supplies the program's hooks itself.
    qmlRegisterType<ProgramClickSampler>(uri, 1, 0, "ClickSamplerSession");
    qmlRegisterType<RecordLevelFeed>(uri, 1, 0, "RecordLevelFeed");
    qmlRegisterType<DrummerPicture>(uri, 1, 0, "DrummerPicture");
    // Each QML engine calls this once, when the singleton is first needed, and then owns the
    // object.
    qmlRegisterSingletonType<SheetRules>(
        uri, 1, 0, "SheetRules", [](QQmlEngine*, QJSEngine*) -> QObject* { return new SheetRules; });
    return true;
  }();
  (void)once;
}

}  // namespace tq::metronome
