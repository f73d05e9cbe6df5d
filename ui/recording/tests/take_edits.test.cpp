// Take edits: normalising stored records (the speed keeps the slider's range, so what is heard is
// what is stored), the shared default gain, writes in call order, and a take bounced with its
// edits through the real engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/engine.h"
#include "audio/export_job.h"
#include "audio/loader.h"
#include "audio/render_wrapper.h"
#include "recording/take_edits.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq;
using namespace tq::recording;

namespace {
// The tests go from plain normalising, through records in a key-value store, to rendered sound.
// The first two read edits against kTake, since a stored trim counts only for the file it was made
// on. The last uses EngineRig: sine() writes a source file, render() starts a bounce, pumps the
// engine until the answer comes and decodes it, and the test then measures length and peak.
const QString kTake = "opfs://Documents/recordings/take-1.webm";
}

// Numbers out of range are clamped, so rate 2.5 becomes 2.0, pitch -13 becomes -12 and gain 20
// becomes 12. Text is not parsed: a rate of "1.2" gives the default 1, and a bad gain gives the -6
// passed in. A trim survives only with a start of at least 0, an end after it and a sourcePath
// naming the same file; another root before Documents/recordings/take-1.webm still counts as the
// same.
TEST(TakeEdits, NormaliseKeepsWhatIsHeardAndDropsATrimOfAnotherFile) {
  const struct {
    const char* what;
    Json raw;
    double rate, pitch, gainDb;
    bool trim;
  } cases[] = {
      {"nothing stored", Json(), 1, 0, -6, false},
      {"speed 1.8 stays 1.8", {{"rate", 1.8}}, 1.8, 0, -6, false},
      {"speed 0.4 stays 0.4", {{"rate", 0.4}}, 0.4, 0, -6, false},
      {"speed beyond the slider", {{"rate", 2.5}, {"pitch", -13}, {"gainDb", 20}}, 2.0, -12, 12, false},
      {"numbers as text", {{"rate", "1.2"}, {"gainDb", "x"}}, 1, 0, -6, false},
      {"trim of this file", {{"trim", {{"start", 1}, {"end", 2}}}, {"sourcePath", kTake.toStdString()}}, 1, 0, -6, true},
      {"same file through another root",
       {{"trim", {{"start", 1}, {"end", 2}}}, {"sourcePath", "/home/u/.local/share/x/Documents/recordings/take-1.webm"}}, 1, 0, -6, true},
      {"trim of another file", {{"trim", {{"start", 1}, {"end", 2}}}, {"sourcePath", "opfs://Documents/recordings/trim_9.wav"}}, 1, 0, -6, false},
      {"backwards trim", {{"trim", {{"start", 2}, {"end", 1}}}, {"sourcePath", kTake.toStdString()}}, 1, 0, -6, false},
      {"negative start", {{"trim", {{"start", -1}, {"end", 1}}}, {"sourcePath", kTake.toStdString()}}, 1, 0, -6, false},
  };
  for (const auto& c : cases) {
    const TakeEdits e = normalizeTakeEdits(c.raw, kTake, -6);
    EXPECT_DOUBLE_EQ(e.rate, c.rate) << c.what;
    EXPECT_DOUBLE_EQ(e.pitch, c.pitch) << c.what;
    EXPECT_DOUBLE_EQ(e.gainDb, c.gainDb) << c.what;
    EXPECT_EQ(e.trim.has_value(), c.trim) << c.what;
    // The result names the file asked for, even where the record named another one or none.
    EXPECT_EQ(e.sourcePath, kTake) << c.what;
  }
}

TEST(TakeEdits, StoreWritesInCallOrderAndKeepsTheDefaultGainATakeStartedWith) {
  test_support::TempDir dir("take-edits");
  auto storage = webview::KeyValueStore::open(dir.path() / "kv.json");
  ASSERT_TRUE(storage.ok());
  TakeEditsStore store(storage->get());
  store.setDefaultGainDb(-6);
  EXPECT_EQ((*storage)->get(TAKE_GAIN_KEY), "-6");
  TakeEdits e = store.read("t1", kTake);
  EXPECT_EQ(e.gainDb, -6);
  // Writing the gain fixes it to this take, which is why the later change of the shared default to
  // 3 leaves it at -6.
  store.write("t1", kTake, {{"gainDb", e.gainDb}});
  store.write("t1", kTake, {{"rate", 1.8}});
  // Each write carries only the fields that change and is merged into the record, so the gain and
  // rate of the two earlier writes must still be there below.
  store.write("t1", kTake, {{"pitch", 2}, {"trim", {{"start", 0.5}, {"end", 1.5}}}});
  store.setDefaultGainDb(3);
  const auto text = (*storage)->get(QString(TAKE_EDITS_KEY_PREFIX) + "t1");
  ASSERT_TRUE(text.has_value());
  const Json stored = Json::parse(text->toStdString());
  EXPECT_EQ(stored["gainDb"], -6);
  EXPECT_EQ(stored["rate"], 1.8);
  EXPECT_EQ(stored["pitch"], 2);
  EXPECT_EQ(stored["trim"]["end"], 1.5);
  // A fresh run reads what the last write left; the shared default does not change the take.
  TakeEditsStore again(storage->get());
  const TakeEdits reread = again.read("t1", kTake);
  EXPECT_EQ(reread.gainDb, -6);
  EXPECT_EQ(reread.rate, 1.8);
  ASSERT_TRUE(reread.trim.has_value());
  // Read against the take's new file (after a cut), the trim is gone.
  EXPECT_FALSE(TakeEditsStore(storage->get()).read("t1", "opfs://Documents/recordings/trim_1.wav").trim.has_value());
  // A stored record that is not JSON gives the defaults.
  (void)(*storage)->set(QString(TAKE_EDITS_KEY_PREFIX) + "t2", "{oops");
  EXPECT_EQ(again.read("t2", kTake).rate, 1);
}

namespace {

// Members are destroyed in reverse order, so the renders go before the engine they use, and the
// engine before its clock. The render loader captures `this`, so a rig must stay where it was
// built.
struct EngineRig {
  test_support::FakeClock clock;
  test_support::TempDir dir{"take-render"};
  std::unique_ptr<audio::TarvelloAudio> engine;
  std::unique_ptr<audio::RenderWrapper> renders;
  static constexpr double kRate = 48000;
  EngineRig() {
    engine = std::make_unique<audio::TarvelloAudio>(
        [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, kRate)); }, clock);
    // Renders land among the engine's render files in the caches folder of the fixture.
    engine->setOpfsResolver([root = dir.path()](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
      // Works on a copy of the root, as the resolver is called again for other paths. The parts
      // must be relative, because appending an absolute path would replace the root.
      auto p = root;
      for (const auto& s : parts) p /= s;
      return p;
    });
    renders = std::make_unique<audio::RenderWrapper>(engine->renders(), [this](const std::string& p) {
      return engine->loader().loadAndDecode(p, kRate);
    });
  }
  // Writes a mono 440 Hz tone with a peak of 0.5; 1.0 s gives 48000 samples. The file name is
  // fixed, so a rig holds one source at a time.
  std::string sine(double sec) {
    audio::Channels c(1, std::vector<float>(static_cast<std::size_t>(sec * kRate)));
    for (std::size_t i = 0; i < c[0].size(); ++i)
      c[0][i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / kRate));
    dir.write("take.wav", audio::encodeWavBytes(c, kRate));
    return (dir.path() / "take.wav").string();
  }
  std::optional<audiograph::AudioBuffer> render(const TakeEdits& edits, const std::string& path, const QString& format) {
    bool done = false;
    std::optional<audio::RenderResult> out;
    renderEditedTakeFile(*renders, edits, QString::fromStdString(path), format, [&](std::optional<audio::RenderResult> r) {
      out = std::move(r);
      done = true;
    });
    // Gives up after 20000 rounds of at least 1 ms, some 20 s, so a render that never answers
    // fails the check below instead of hanging the run.
    for (int i = 0; i < 20000 && !done; ++i) {
      engine->pump();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
    if (!out) return std::nullopt;
    // The uri may be a data URL or a file path; one that does not parse as a data URL is read as a
    // file.
    auto bytes = audio::dataUrlBytes(out->uri);
    if (!bytes.ok()) {
      // A render answered as a file.
      auto read = engine->loader().readFile(out->uri);
      if (!read.ok()) return std::nullopt;
      bytes = std::move(read);
    }
    auto b = engine->loader().decodeBytes(*bytes, kRate);
    if (!b) return std::nullopt;
    return *b;
  }
};

double peak(const audiograph::AudioBuffer& b) {
  float p = 0;
  for (const auto& ch : b.channels)
    for (float v : ch) p = std::max(p, std::abs(v));
  return p;
}

}  // namespace

TEST(TakeEdits, ABounceSoundsAsTheTakeWasLastHeard) {
  EngineRig rig;
  const std::string take = rig.sine(1.0);
  TakeEdits edits;
  edits.rate = 1.8;  // beyond the old storage bound of 1.5
  auto fast = rig.render(edits, take, "wav");
  ASSERT_TRUE(fast);
  // One second of source at 1.8 times the speed lasts about 0.556 s.
  EXPECT_NEAR(fast->durationSec(), 1.0 / 1.8, 0.02);
  edits = TakeEdits{};
  edits.rate = 0.5;
  edits.trim = TakeTrim{0.2, 0.6};
  auto slow = rig.render(edits, take, "wav");
  ASSERT_TRUE(slow);
  // The trim is in source time: 0.6 - 0.2 = 0.4 s, which lasts 0.8 s at half speed.
  EXPECT_NEAR(slow->durationSec(), 0.8, 0.02);
  edits = TakeEdits{};
  edits.gainDb = -24;
  auto silent = rig.render(edits, take, "wav");
  ASSERT_TRUE(silent);
  // The gain of -24 acts as mute: as plain decibels it would leave a peak near 0.5 × 0.063 = 0.03,
  // far above this limit.
  EXPECT_LT(peak(*silent), 1e-6);
  edits.gainDb = 0;
  auto plain = rig.render(edits, take, "mp3");
  ASSERT_TRUE(plain);
  // At 0 dB the tone should peak near 0.5; the lower limit leaves room for the lossy mp3 coding.
  EXPECT_GT(peak(*plain), 0.3);
}
