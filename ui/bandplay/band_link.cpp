/*
 * Passes the band's voice, click and probe calls on to the engine, with the exceptions caught
 * here, and finds the sound banks as files on disk. Voice calls turn the band's instrument into
 * the engine's voice name and then go to its arranger. BankPaths takes a bank's address, uses a
 * local file directly or copies the asset's bytes into the cache folder, and remembers each path
 * it finds. Failures come back as neutral values, so callers check results instead of catching.
 */
#include "bandplay/band_link.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>
#include <cmath>

#include "audio/arranger.h"
#include "audio/beat_scheduler.h"
#include "audio/engine.h"
#include "audio/piano_engine.h"

namespace tq::bandplay {

namespace {

// The neutral value has the type of f's result, and the default is that type's zero value. Callers
// fetch the arranger inside the lambda, so a throw while getting it is caught too. A void result
// cannot be a parameter, which is why guardedDo exists beside this.
template <class F>
auto guardedCall(F&& f, decltype(f()) neutral = {}) {
  try {
    return f();
  } catch (...) {
    return neutral;
  }
}

template <class F>
void guardedDo(F&& f) {
  try {
    f();
  } catch (...) {
    // the engine's failure stays inside the engine
  }
}

std::string voiceName(band::Instrument track) {
  switch (track) {
    case band::Instrument::drums: return "drums";
    case band::Instrument::bass: return "bass";
    case band::Instrument::piano: return "piano";
  }
  return "drums";
}

}  // namespace

void EngineBandVoices::setGain(band::Instrument track, double gain) {
  guardedDo([&] { engine_.arranger().setGain(voiceName(track), gain); });
}

void EngineBandVoices::setPan(band::Instrument track, double pan) {
  guardedDo([&] { engine_.arranger().setPan(voiceName(track), pan); });
}

// False covers both a refusal by the arranger and a throw; the caller cannot tell them apart.
bool EngineBandVoices::setProgram(band::Instrument track, const band::Preset& preset) {
  return guardedCall([&] { return engine_.arranger().setProgram(voiceName(track), preset.bank, preset.program); }, false);
}

void arrangerPrepare(audio::TarvelloAudio& engine, std::function<void(bool)> done) {
  // The flag is shared because the callback may be copied: all copies see the same answer. It is
  // set before done runs, so if prepare answers and then throws, the catch below cannot answer a
  // second time.
  auto answered = std::make_shared<bool>(false);
  auto answer = [done = std::move(done), answered](bool ok) {
    if (*answered) return;
    *answered = true;
    if (done) done(ok);
  };
  try {
    engine.arranger().prepare({}, answer);
  } catch (...) {
    answer(false);
  }
}

double arrangerNow(audio::TarvelloAudio& engine) {
  const double t = guardedCall([&] { return engine.arranger().now(); }, 0.0);
  // NaN or infinity would spoil every time computed from it, so it becomes 0 like a failed call.
  return std::isfinite(t) ? t : 0;
}

void arrangerAllOff(audio::TarvelloAudio& engine) {
  guardedDo([&] { engine.arranger().allOff(); });
}

void arrangerTeardown(audio::TarvelloAudio& engine) {
  guardedDo([&] { engine.arranger().teardown(); });
}

void arrangerHoldClock(audio::TarvelloAudio& engine, bool on) {
  guardedDo([&] { engine.arranger().holdClock(on); });
}

int drumKitNote(const band::Preset&, int note) {
  return note;  // the one kit offered, "Sticks", plays the General MIDI keys as they are
}

// The drum preset is read for each drum note, so a kit change counts from the next note on. Bass
// and piano notes pass unchanged. A throw drops just this note.
void ArrangerSink::noteOn(band::Instrument inst, int note, int vel, double atSec, double durSec) {
  guardedDo([&] {
    audio::Arranger& voices = engine_.arranger();
    int played = note;
    if (inst == band::Instrument::drums) {
      const auto& p = voices.preset(audio::Instrument::drums);
      played = drumKitNote({p.bank, p.program}, note);
    }
    voices.noteOn(voiceName(inst), played, vel, atSec, durSec);
  });
}

void chartClickAt(audio::TarvelloAudio& engine, int level, double atSec, double gain) {
  // Other levels, 0 included, are dropped here and never reach the engine.
  if (level != 1 && level != 2) return;
  guardedDo([&] { engine.beatScheduler().clickAt(level, atSec, gain); });
}

void chartClickCancel(audio::TarvelloAudio& engine) {
  guardedDo([&] { engine.beatScheduler().clickCancel(); });
}

bool ChartSyncProbe::on() const { return engine_ && guardedCall([&] { return engine_->syncProbe().on(); }, false); }

void ChartSyncProbe::start() {
  if (engine_) guardedDo([&] { engine_->syncProbe().start(); });
}

void ChartSyncProbe::stop() {
  if (engine_) guardedDo([&] { engine_->syncProbe().stop(); });
}

void ChartSyncProbe::mark(const QString& label, double atSec) {
  if (engine_) guardedDo([&] { engine_->syncProbeMark(label.toStdString(), atSec); });
}

// A missing engine and a throwing read both give JSON null.
Json ChartSyncProbe::read() {
  if (!engine_) return nullptr;
  return guardedCall([&] { return engine_->syncProbeRead(); }, Json(nullptr));
}

BankPaths::BankPaths(std::filesystem::path cacheDir, BankUrl bankUrl, AssetReader readAsset)
    : cacheDir_(std::move(cacheDir)), bankUrl_(std::move(bankUrl)), readAsset_(std::move(readAsset)) {}

// The reader keeps a reference to the engine, so the engine must outlive the returned object. The
// bytes are copied into the QByteArray, which therefore does not depend on the loader's result.
BankPaths BankPaths::forEngine(audio::TarvelloAudio& engine, std::filesystem::path cacheDir) {
  return BankPaths(
      std::move(cacheDir), [](const std::string& name) { return audio::soundFontUrl(name); },
      [&engine](const std::string& url) -> std::optional<QByteArray> {
        auto bytes = engine.loader().readFile(url);
        if (!bytes.ok()) return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
      });
}

QString BankPaths::localPathOf(const QString& address) {
  QString raw = address.startsWith(u"file://") ? address.mid(7) : address;
  if (!raw.contains(u'%')) return raw;
  // A malformed escape leaves the text as it came.
  const QByteArray bytes = raw.toUtf8();
  // Every escape is checked before decoding, so a name such as "50%" comes back whole instead of
  // partly decoded.
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '%') continue;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (i + 2 >= bytes.size() || !hex(bytes[i + 1]) || !hex(bytes[i + 2])) return raw;
  }
  const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
  const QString text = QString::fromUtf8(decoded);
  // Bytes that are not valid UTF-8, such as "%FF", do not survive the round trip, and the
  // undecoded text is returned.
  return text.toUtf8() == decoded ? text : raw;
}

std::optional<QString> BankPaths::arrangerBankPath(BankKind kind) {
  // A reference to the slot of this bank: only the success paths assign it, so a failed call
  // leaves it empty and the next call searches again.
  std::optional<QString>& kept = kind == BankKind::melodic ? melodic_ : drums_;
  if (kept) return kept;
  const std::string name = kind == BankKind::melodic ? audio::kArrangerMelodicBank : audio::kArrangerDrumBank;
  try {
    const std::string url = bankUrl_ ? bankUrl_(name) : std::string();
    if (url.empty()) return std::nullopt;
    if (url.find("://") == std::string::npos || url.rfind("file://", 0) == 0) {
      const QString path = localPathOf(QString::fromStdString(url));
      if (!QFile::exists(path)) return std::nullopt;
      return kept = path;
    }
    // An asset of the program: its bytes as a file of our own, written through a partial file.
    const auto bytes = readAsset_ ? readAsset_(url) : std::nullopt;
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    std::error_code ec;
    // The error code keeps this from throwing; a folder that could not be made shows up when the
    // partial file fails to open.
    std::filesystem::create_directories(cacheDir_, ec);
    const auto target = cacheDir_ / name;
    const QString path = QString::fromStdString(target.string());
    // The size is compared first, so the contents are read only when the lengths agree. A missing
    // file has size 0 and cannot match, since empty bytes were refused above. The QFile closes at
    // the end of this if, before the file is replaced.
    if (QFile existing(path); existing.size() == bytes->size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == *bytes)
      return kept = path;  // written by an earlier run
    // An interrupted write leaves only the partial file behind, not a cut-off bank under the final
    // name.
    const QString partial = path + QStringLiteral(".partial");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*bytes) != bytes->size()) return std::nullopt;
    out.close();
    // QFile::rename does not overwrite, so an outdated copy has to go first.
    QFile::remove(path);
    if (!QFile::rename(partial, path)) return std::nullopt;
    return kept = path;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tq::bandplay
