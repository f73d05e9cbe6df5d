// The engine's registry, console conventions, timing probe, and its context and bus on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "assets/app_assets.h"
#include "audio/engine.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;

namespace {

// The clock and the line list are declared before the engine, so they are destroyed after it. The
// context factory and the log sink both capture this rig, so it has to stay where it was built for
// as long as its engine lives.
struct EngineRig {
  test_support::FakeClock clock;
  std::vector<std::string> lines;
  int contexts = 0;
  std::unique_ptr<TarvelloAudio> engine;
  EngineRig() {
    // Each call of the factory is counted, which lets a test see how many contexts were made. A
    // context here holds two channels and 48000 frames at 48000 Hz, one second in all.
    engine = std::make_unique<TarvelloAudio>(
        [this] {
          ++contexts;
          return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 48000, 48000));
        },
        clock);
    engine->setLogSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
  }
};

// The first listener removes the third and adds a fourth while the emit is under way. Neither
// change touches the running emit, and the throwing listener in the middle does not keep "b1" from
// being called.
TEST(EventRegistry, EmitsToASnapshotInOrderAndSwallowsThrows) {
  EventRegistry r;
  std::vector<std::string> calls;
  // Declared ahead of the listeners because the first one captures it by reference. It is filled
  // in below, before the first emit.
  Subscription second;
  r.addListener("onBeat", [&](const Json&) {
    calls.push_back("a");
    second.remove();  // removed during the emit: still called this time
    r.addListener("onBeat", [&](const Json&) { calls.push_back("late"); });
  });
  r.addListener("onBeat", [&](const Json&) { throw std::runtime_error("listener fault"); });
  second = r.addListener("onBeat", [&](const Json& p) { calls.push_back("b" + p["n"].dump()); });
  r.emitEvent("onBeat", Json{{"n", 1}});
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b1"}));
  calls.clear();
  // The first listener runs again and adds another "late", but that one has to wait for the next
  // emit, so "late" shows up once.
  r.emitEvent("onBeat", Json{{"n", 2}});
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "late"}));
  // A name without listeners is a valid thing to emit; the call just has to return.
  r.emitEvent("nobody", {});
}

TEST(EventRegistry, HoldsTheSameCallbackOnce) {
  EventRegistry r;
  int n = 0;
  // Both registrations get the same shared pointer, so an emit counts 1 and not 2. There is one
  // entry behind them, and removing it through the second subscription leaves nothing registered.
  auto cb = std::make_shared<const EventCallback>([&](const Json&) { ++n; });
  r.addListener("onTuner", cb);
  auto sub = r.addListener("onTuner", cb);
  r.emitEvent("onTuner", {});
  EXPECT_EQ(n, 1);
  sub.remove();
  r.emitEvent("onTuner", {});
  EXPECT_EQ(n, 1);
}

TEST(Engine, WarnsOncePerNameInItsOwnWords) {
  EngineRig rig;
  rig.engine->warnUnavailable("startLiveActivity");
  rig.engine->warnUnavailable("startLiveActivity");
  rig.engine->warnUnavailable("setWindowSize", "resizing the window needs a host command");
  // The key "k" decides what counts as a repeat, not the text: the second call has other words and
  // is still dropped.
  rig.engine->warnOnce("k", "no export worker");
  rig.engine->warnOnce("k", "again");
  rig.engine->debugLog("beat 4");
  // Six calls leave four lines. The debug line has a prefix of its own.
  EXPECT_EQ(rig.lines, (std::vector<std::string>{
                           "[tarvello-audio.web] \"startLiveActivity\" is not available on web.",
                           "[tarvello-audio.web] \"setWindowSize\" is not available on web — resizing the window needs a host command.",
                           "[tarvello-audio.web] no export worker",
                           "[tq] beat 4",
                       }));
}

TEST(Engine, MakesItsContextAndBusOnFirstUseOnly) {
  EngineRig rig;
  // Asking for the context does not make one; it stays null until something needs sound.
  EXPECT_EQ(rig.engine->audioContext(), nullptr);
  // The reader is set before the volume is first asked for. It answers with text, which the engine
  // turns into the number 0.5.
  rig.engine->setStorageReader([](const std::string& key) -> std::optional<std::string> {
    return key == "tq_master_volume" ? std::optional<std::string>("0.5") : std::nullopt;
  });
  EXPECT_EQ(rig.engine->getMasterVolume(), 0.5);
  auto input = rig.engine->masterBusInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(rig.engine->masterBusInput(), input);
  EXPECT_EQ(rig.contexts, 1);
  EXPECT_EQ(rig.engine->masterBus()->limiterState(), LimiterState::active);
  // The downcast holds because the rig's factory makes only offline contexts.
  auto ctx = std::static_pointer_cast<audiograph::OfflineContext>(rig.engine->audioContext());
  auto one = ctx->createConstantSource();
  one->offset().setValue(0.8f);
  one->connect(input);
  one->start(0);
  rig.engine->setDuckGain(0.5);
  // The level is read at the last of the 48000 frames: 0.8 × 0.25 × 0.5 = 0.1.
  const auto out = ctx->startRendering();
  EXPECT_NEAR(out.channels[0][47999], 0.8 * 0.25 * 0.5, 1e-6);  // level 0.5 squared, ducked to a half
  // The context may be closed once its rendering is over, and then a resume that fails is
  // accepted.
  EXPECT_TRUE(rig.engine->resumeAudioOutput() || ctx->state() == audiograph::ContextState::closed);
}

TEST(Engine, KeepsTheDuckLevelItIsGivenForLaterBusesAndFades) {
  EngineRig rig;
  rig.engine->setDuckGain(0.2);
  EXPECT_EQ(rig.engine->duckGain(), 0.2);
  // Levels above 1 are clamped: 1.7 reads back as 1.
  rig.engine->setDuckGain(1.7);
  EXPECT_EQ(rig.engine->duckGain(), 1);
  rig.engine->setDuckGain(0.2);
  // A bus made after the call starts ducked.
  auto input = rig.engine->masterBusInput();
  auto ctx = std::static_pointer_cast<audiograph::OfflineContext>(rig.engine->audioContext());
  auto one = ctx->createConstantSource();
  one->offset().setValue(0.5f);
  one->connect(input);
  one->start(0);
  ctx->renderFrames(256);
  // The very first frame is checked: 0.5 × 0.2 = 0.1. A bus that started at 1 and moved down to
  // the duck level would give 0.5 here.
  EXPECT_NEAR(ctx->rendered().channels[0][0], 0.1, 1e-6);
  // A fade starts where the level stands, not at 1.
  std::vector<double> seen;
  // The fade covers 0.8 in 100 ms, so each step of 25 ms adds 0.2: 0.4, 0.6, 0.8, 1.0. The clock
  // is moved before each pump because the pump works out the level from the time it finds.
  rig.engine->fadeDuckGain(1, 100);
  for (int i = 0; i < 4; ++i) {
    rig.clock.advance(25);
    rig.engine->pump();
    seen.push_back(rig.engine->duckGain());
  }
  const std::vector<double> expected{0.4, 0.6, 0.8, 1.0};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12) << i;
}

// The pump runs on a timer of the main thread; a program at rest should not wake for it. It asks to
// go on while the audio thread owes it something (applied commands, a source's end) or a fade runs,
// and not once all that has come back.
TEST(Engine, ItsPumpAsksToGoOnOnlyWhileSomethingIsLeftForIt) {
  EngineRig rig;
  EXPECT_FALSE(rig.engine->pump()) << "no context yet";
  auto input = rig.engine->masterBusInput();
  auto ctx = std::static_pointer_cast<audiograph::OfflineContext>(rig.engine->audioContext());
  EXPECT_TRUE(rig.engine->pump()) << "the bus's commands wait for the audio thread";
  // Renders one block, then pumps, until the pump has nothing left to wait for. The limit of 100
  // blocks is 12800 frames, about 0.27 s, which leaves room for the 0.1 s switch and still ends
  // the loop if the pump keeps asking.
  const auto settles = [&] {
    for (int i = 0; i < 100; ++i) {  // the limiter's switch takes away the old path after 0.1 s
      ctx->renderFrames(128);
      if (!rig.engine->pump()) return true;
    }
    return false;
  };
  ASSERT_TRUE(settles());
  EXPECT_FALSE(rig.engine->pump());

  auto blip = ctx->createConstantSource();
  blip->connect(input);
  blip->start(ctx->currentTime());
  // 0.01 s is 480 frames, so the source ends within the first few blocks that settles() renders.
  blip->stop(ctx->currentTime() + 0.01);
  bool ended = false;
  blip->setOnEnded([&] { ended = true; });
  // Starting and stopping the source gives the audio thread new work, so a pump that was at rest
  // asks to go on again.
  ASSERT_TRUE(rig.engine->pump());
  ASSERT_TRUE(settles());
  EXPECT_TRUE(ended) << "the pump stopped before the source's end came back";

  rig.engine->fadeDuckGain(0.5, 100);
  // Three steps reach 75 ms of the 100, so the fade is still running at each of them. The fourth
  // step, after the loop, completes it.
  for (int i = 0; i < 3; ++i) {
    rig.clock.advance(25);
    EXPECT_TRUE(rig.engine->pump()) << "a fade still running, step " << i;
  }
  rig.clock.advance(25);
  ASSERT_TRUE(settles());
  EXPECT_EQ(rig.engine->duckGain(), 0.5);
}

TEST(Engine, LoadsTheProgramsEmbeddedAssets) {
  const auto expected = tq::assets::appAssetBytes("/assets/icons/16x16.png");
  ASSERT_TRUE(expected.ok());
  auto read = TarvelloAudio::instance().loader().readFile("tarvello://app/assets/icons/16x16.png");
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_EQ(*read, *expected);
}

TEST(Engine, AStorageReadThatThrowsCountsAsMissing) {
  EngineRig rig;
  // The exception must not leave getMasterVolume(), which answers its default of 1 instead.
  rig.engine->setStorageReader([](const std::string&) -> std::optional<std::string> { throw std::runtime_error("x"); });
  EXPECT_EQ(rig.engine->getMasterVolume(), 1);
}

TEST(SyncProbe, ReadClearsTheListsAndKeepsProbing) {
  SyncProbe p;
  p.click(1.0);
  // The click made before start() is dropped, not saved up for later.
  EXPECT_EQ(p.read(0, 0)["click"].size(), 0u);  // off: nothing kept
  p.start();
  p.click(1.5);
  p.band(1.6, true);
  p.mark("bar", 0, 2.5);
  const Json r = p.read(3, 48000);
  EXPECT_EQ(r["click"], Json::array({1.5}));
  EXPECT_EQ(r["bandLate"], 1);
  EXPECT_EQ(r["kernelDropped"], -1);
  EXPECT_EQ(r["marks"][0]["at"], 2.5);
  EXPECT_TRUE(p.on());
  // The read above emptied the list but left the probe on, so clicks go on being collected without
  // another start().
  EXPECT_EQ(p.read(3, 48000)["click"].size(), 0u);
  // The list is capped at 20000 entries: of 20005 clicks, five are not kept.
  for (int i = 0; i < 20005; ++i) p.click(i);
  EXPECT_EQ(p.read(3, 48000)["click"].size(), 20000u);
}

TEST(Engine, ExportReportsProgressThroughItsEvents) {
  EngineRig rig;
  std::vector<Json> events;
  // The listener is added before the tracker is made, because a tracker reports "decode" at 0 as
  // soon as it exists.
  rig.engine->addListener("onExportProgress", [&](const Json& p) { events.push_back(p); });
  auto tracker = rig.engine->newProgressTracker(false);
  ExportJob job{{std::vector<float>(200000, 0.25f)}, 48000, 1, 0, "wav"};
  auto fut = rig.engine->exportChannels(std::move(job), tracker);
  // The clock moves 200 ms a pass, so the tracker's throttle lets progress through. A job that is
  // ready within the first 5 ms never enters the loop.
  while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    rig.clock.advance(200);
    rig.engine->pump();
  }
  auto result = fut.get();
  // Delivers progress that has come in since the last pump of the loop, or all of it if the loop
  // never ran.
  rig.engine->pump();
  ASSERT_TRUE(result.ok());
  // The "done" event comes from this call and not from the job, so it is the last one.
  tracker->finish();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["phase"], "decode");
  EXPECT_EQ(events[1]["phase"], "encode");
  EXPECT_EQ(events.back(), (Json{{"phase", "done"}, {"fraction", 1}}));
  // 44 bytes of header, then 200000 mono frames of 2 bytes each.
  EXPECT_EQ(result->bytes.size(), 44u + 400000u);
}

TEST(Engine, AnEngineDestroyedMidExportCancelsTheJobAndWaitsForIt) {
  auto rig = std::make_unique<EngineRig>();
  // A minute of stretching: far longer than the engine lives here.
  ExportJob job{{std::vector<float>(48000 * 60, 0.25f)}, 48000, 0.8, 0, "wav"};
  auto fut = rig->engine->exportChannels(std::move(job), rig->engine->newProgressTracker(true));
  // Only the engine goes; the rig and its clock stay. The destructor has to stop the job and wait
  // for its thread, so the zero-length wait below already finds the future ready.
  rig->engine.reset();
  // The job's thread used the engine's clock; it has ended before the engine went.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto result = fut.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), "the export was cancelled");
}

TEST(Engine, RenderFailureWarnsAndFailsTheTracker) {
  EngineRig rig;
  std::vector<Json> events;
  rig.engine->addListener("onExportProgress", [&](const Json& p) { events.push_back(p); });
  auto tracker = rig.engine->newProgressTracker(true);
  // The detail "no input" goes into the event's message in brackets, while the log line leaves it
  // out.
  rig.engine->renderFailure(*tracker, "renderMixdown", "could not render the mixdown", "no input");
  EXPECT_EQ(events.back()["message"], "could not render the mixdown (no input)");
  EXPECT_EQ(rig.lines.back(), "[tarvello-audio.web] \"renderMixdown\" is not available on web — could not render the mixdown.");
}

TEST(Engine, AnswersLimiterStatisticsThroughItsPumpWithoutWaiting) {
  EngineRig rig;
  std::vector<std::optional<audiograph::LimiterStats>> answers;
  auto record = [&](std::optional<audiograph::LimiterStats> s) { answers.push_back(s); };
  rig.engine->readLimiterStats(record);
  ASSERT_EQ(answers.size(), 1u);  // no bus, no limiter: null at once
  EXPECT_FALSE(answers[0].has_value());
  auto ctx = std::static_pointer_cast<audiograph::OfflineContext>(rig.engine->ensureAudioContext());
  auto loud = ctx->createConstantSource();
  loud->offset().setValue(1.5f);
  loud->connect(rig.engine->masterBusInput());
  loud->start(0);
  ctx->renderFrames(4800);  // past the switch to the limiter
  rig.engine->readLimiterStats(record);
  // The request has been sent but no block has been rendered since, so this pump has nothing to
  // deliver.
  rig.engine->pump();
  EXPECT_EQ(answers.size(), 1u);  // the audio thread has not answered yet; nobody waited
  // One block is enough for the audio side to answer; the callback itself runs inside the next
  // pump.
  ctx->renderFrames(128);
  rig.engine->pump();
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[1].has_value());
  EXPECT_FLOAT_EQ(static_cast<float>(answers[1]->peakIn), 1.5f);
  EXPECT_GT(answers[1]->limitedFrames, 0);
  EXPECT_NEAR(answers[1]->ceiling, 0.96605, 1e-5);
  // Unanswered for 1000 ms of the engine's clock: null.
  rig.engine->readLimiterStats(record);
  // The limit is exact: at 999 ms the request is still open, and at 1000 ms it is answered with
  // null. Nothing is rendered in between, so no real answer can come first.
  rig.clock.advance(999);
  rig.engine->pump();
  EXPECT_EQ(answers.size(), 2u);
  rig.clock.advance(1);
  rig.engine->pump();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[2].has_value());
  EXPECT_TRUE(rig.engine->setLimiterBypass(true));
}

TEST(Engine, WritesPrivateFilesOrNewRenderFiles) {
  // Three bytes fill four characters; two bytes need one "=" of padding and one byte needs two.
  EXPECT_EQ(base64Encode({}), "");
  EXPECT_EQ(base64Encode({'M', 'a', 'n'}), "TWFu");
  EXPECT_EQ(base64Encode({'M', 'a'}), "TWE=");
  EXPECT_EQ(base64Encode({'M'}), "TQ==");
  EngineRig rig;
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tq-engine-" + std::to_string(::getpid()));
  rig.engine->setOpfsResolver([dir](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
    auto p = dir;
    for (const auto& s : parts) p /= s;
    return p;
  });
  auto written = rig.engine->writeOut("opfs://Documents/mix/out.wav", encodeWavBytes({{0.1f, 0.2f}}, 48000), "audio/wav");
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, "opfs://Documents/mix/out.wav");
  EXPECT_NEAR(rig.engine->probeTrackDuration("opfs://Documents/mix/out.wav"), 2.0 / 48000, 1e-9);
  // A file that is not there has a duration of 0, not an error.
  EXPECT_EQ(rig.engine->probeTrackDuration("opfs://Documents/none.wav"), 0);
  std::vector<std::pair<int, int>> steps;
  // The results keep the order of the addresses. A file that can't be read leaves null in its
  // place and still counts as a step of progress.
  auto bufs = rig.engine->decodeMany({"opfs://Documents/mix/out.wav", "opfs://missing.mp3"},
                                     [&](int done, int total) { steps.emplace_back(done, total); });
  ASSERT_EQ(bufs.size(), 2u);
  EXPECT_NE(bufs[0], nullptr);
  EXPECT_EQ(bufs[1], nullptr);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  auto cached = rig.engine->writeOut("song.mp3", Bytes{1, 2}, "audio/mpeg");
  ASSERT_TRUE(cached.ok());
  // A plain name is not used as a path: the file goes into the render folder, and only the
  // extension is checked to survive. rfind with position 0 tests for a prefix.
  EXPECT_EQ(cached->rfind(kRenderFolder, 0), 0u);
  EXPECT_EQ(cached->substr(cached->size() - 4), ".mp3");
  EXPECT_EQ(*rig.engine->loader().readFile(*cached), (Bytes{1, 2}));
  std::filesystem::remove_all(dir);
}

}  // namespace
