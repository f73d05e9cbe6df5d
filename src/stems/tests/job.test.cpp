/*
 * Runs the separation service against small shell scripts and checks its return values and the
 * events it publishes. The fixture gives each test a fresh data folder with a model and one job
 * input; a test writes its script, calls start and waits on the recorder for progress and finished
 * events. Files created in the work folder release a script held at a known point, and the fake
 * clock decides which progress lines pass the rate limit. The recorder keeps events for the whole
 * test, so later runs wait for a higher count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "internal/service_impl.h"
#include "recorder.h"
#include "test_support/fake_clock.h"

namespace tq::stems {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Each test writes the separation program as a shell script; "await NAME" blocks it until the test
// creates the file NAME in the work folder.
class SeparationJob : public ::testing::Test {
 protected:
  // The program path and the clock go into the settings before the service is constructed from
  // them. The program file itself need not exist yet; script() writes it later.
  void SetUp() override {
    root = freshFolder("data");
    work = root / "stems-work";
    program = root / "fake-stems";
    settings.separationProgram = program;
    settings.clock = &clock;
    service = std::make_unique<Service>(events, settings);
    service->initWorkDir(root);
    writeText(work / "model.bin", "model");
    writeText(work / "jobs/j1/in.wav", "wav");
  }
  // Ends the service while the recorder, clock and paths are still alive. After a test that has
  // already reset it, this does nothing.
  void TearDown() override { service.reset(); }
  void script(const std::string& body) {
    // The await function polls every 5 ms for a relative name, which works because the program
    // runs in the work folder.
    writeText(program, "#!/bin/sh\nawait() { while [ ! -e \"$1\" ]; do sleep 0.005; done; }\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
  }
  void release(const std::string& name) { writeText(work / name, ""); }
  // Returns the payload of the latest finished event, or a default Json after a timeout, which is
  // also recorded as a failure. It waits for a count of one, so it suits only the first run in a
  // test; after that it would return at once with the old event.
  Json finished() {
    EXPECT_TRUE(events.waitFor("stems-finished"));
    auto all = events.named("stems-finished");
    return all.empty() ? Json() : all.back().payload;
  }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (auto& e : events.named("stems-progress")) out.push_back(e.payload);
    return out;
  }

  test_support::FakeClock clock;
  EventRecorder events;
  StemsSettings settings;
  std::unique_ptr<Service> service;
  std::filesystem::path root, work, program;
};

TEST_F(SeparationJob, StartRefusalsInTheirOrder) {
  script("exit 0");
  EXPECT_EQ(service->start("J1", 0).error(), "bad job id");
  // 33 characters is one too many; the 32 on the next line pass the id check and fail only because
  // that job has no input.
  EXPECT_EQ(service->start(std::string(33, 'a'), 0).error(), "bad job id");
  EXPECT_EQ(service->start(std::string(32, 'a'), 0).error(), "input_missing");
  std::filesystem::remove(work / "model.bin");
  EXPECT_EQ(service->start("j1", 0).error(), "model_missing");
  std::filesystem::create_directories(work / "model.bin");  // a folder of that name counts
  EXPECT_EQ(service->start("j2", 0).error(), "input_missing");
  std::filesystem::remove(program);
  EXPECT_EQ(service->start("j1", 0).error(), "sidecar_missing");
  // The file was removed just before, so this creates it without the execute bit; overwriting the
  // old one would have kept mode 0755. The refusal then comes from the attempt to launch it.
  writeText(program, "not executable");
  EXPECT_EQ(service->start("j1", 0).error(), "spawn failed: Permission denied");
  script("exit 0");
  service->poisonStateForTest();
  EXPECT_EQ(service->start("j1", 0).error(), "stems state poisoned");
  EXPECT_TRUE(service->cancel().ok());
  EXPECT_TRUE(events.named("stems-finished").empty());
}

TEST_F(SeparationJob, RunsTheProgramInTheWorkFolderWithItsArgumentList) {
  // The final cat copies standard input into the file. The expected text ends at --four-stems, so
  // the input has to be empty and at its end; otherwise cat would add text or never finish.
  script("pwd > args.txt; for a in \"$@\"; do echo \"$a\" >> args.txt; done; cat >> args.txt");
  ASSERT_TRUE(service->start("j1", 500).ok());
  EXPECT_EQ(finished()["code"], 0);
  std::string args = readText(work / "args.txt");
  // The thread count depends on the machine, so it is cut out and put back into the expected text,
  // and only its range is checked. The 10 skips "--threads" and its newline.
  std::string threads = args.substr(args.find("--threads\n") + 10);
  threads = threads.substr(0, threads.find('\n'));
  EXPECT_EQ(args, std::filesystem::canonical(work).string() +
                      "\nmodel.bin\njobs/j1/in.wav\njobs/j1/out\n--frames\n500\n--threads\n" + threads + "\n--four-stems\n");
  EXPECT_GE(std::stoi(threads), 1);
  EXPECT_LE(std::stoi(threads), 16);

  // Zero and negative counts are replaced by the default, which is 168 or 112 depending on the
  // machine's memory. The run above left one finished event, hence the waits for 2 and 3.
  for (int frames : {0, -5}) {
    std::filesystem::remove(work / "args.txt");
    ASSERT_TRUE(service->start("j1", frames).ok());
    ASSERT_TRUE(events.waitFor("stems-finished", frames == 0 ? 2 : 3));
    std::string text = readText(work / "args.txt");
    EXPECT_TRUE(text.find("--frames\n168\n") != std::string::npos || text.find("--frames\n112\n") != std::string::npos)
        << text;
  }
}

// 1 of 10 is dropped because the clock has not moved since the start; 10 of 10 passes because it
// is complete. After the 50 ms step, 5 passes with the default total of 1000, 6 of 10 is dropped
// because the clock stands still again, and 12 of 12 passes as complete. The malformed lines
// between them publish nothing.
TEST_F(SeparationJob, LineProtocolWithCrLfDroppedTagsInvalidTextAndTheRateLimit) {
  script(R"(printf 'TQ_PROGRESS 1 10\r\n'
printf 'TQ_PROGRESS 10 10\r\n'
await step1
printf 'TQ_PROGRESS 5\r\n'
printf 'TQ_PROGRESS 6 10\n'
printf 'tq_progress 7 10\nTQ_PROGRESS\t8 10\nTQ_PROGRESS x 10\nTQ_PROGRESS -3 10\nshort\nTQ_DONE\n'
printf '\377\376 not text\n'
printf 'TQ_PROGRESS 12 12\n'
printf 'TQ_DONE 2 1.5\nTQ_DONE 4 183.5\r\n'
printf 'TQ_ERR  out_of_memory \r\n' >&2
exit 0)");
  ASSERT_TRUE(service->start("j1", 0).ok());
  ASSERT_TRUE(events.waitFor("stems-progress", 1));
  // The clock moves after the 10 of 10 event has arrived and before the script goes on, so the
  // next line is read exactly 50 ms later.
  clock.advance(50);
  release("step1");
  Json end = finished();
  // The later TQ_DONE line replaces the earlier one, and the error text is left out because the
  // program exited with 0.
  EXPECT_EQ(toJsJson(end), R"({"code":0,"sources":4,"durationSec":183.5,"error":""})");
  auto seen = progress();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(toJsJson(seen[0]), R"({"done":10,"total":10})");
  EXPECT_EQ(toJsJson(seen[1]), R"({"done":5,"total":1000})");
  EXPECT_EQ(toJsJson(seen[2]), R"({"done":12,"total":12})");
}

TEST_F(SeparationJob, HowAnEndIsReported) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // A program killed by a signal is reported as 128 plus the signal number, so SIGSEGV, 11, gives
  // 139. Infinity has no JSON number and appears as null. The last error line wins, one without
  // text falls back to inference_failed, and exit code 0 clears the error.
  const Case cases[] = {
      {"printf 'TQ_ERR   out_of_memory  \\n' >&2; exit 3", R"({"code":3,"sources":0,"durationSec":0,"error":"out_of_memory"})"},
      {"printf 'TQ_ERR bad_rate\\nTQ_ERR too_short\\n' >&2; exit 2", R"({"code":2,"sources":0,"durationSec":0,"error":"too_short"})"},
      {"printf 'TQ_ERR\\n' >&2; exit 4", R"({"code":4,"sources":0,"durationSec":0,"error":"inference_failed"})"},
      {"printf 'TQ_ERR    \\n' >&2; exit 4", R"({"code":4,"sources":0,"durationSec":0,"error":"inference_failed"})"},
      {"exit 7", R"({"code":7,"sources":0,"durationSec":0,"error":"inference_failed"})"},
      {"printf 'TQ_DONE 4 inf\\n'; kill -SEGV $$", R"({"code":139,"sources":4,"durationSec":null,"error":"crashed"})"},
      {"printf 'TQ_ERR write_failed\\n' >&2; exit 0", R"({"code":0,"sources":0,"durationSec":0,"error":""})"},
      {"printf 'TQ_DONE 4\\n'; exit 0", R"({"code":0,"sources":4,"durationSec":0,"error":""})"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    script(c.body);
    ASSERT_TRUE(service->start("j1", 0).ok()) << c.body;
    ASSERT_TRUE(events.waitFor("stems-finished", ++n)) << c.body;
    EXPECT_EQ(toJsJson(events.named("stems-finished").back().payload), c.expected) << c.body;
  }
}

TEST_F(SeparationJob, BusyUntilTheEndedProgramIsReapedThenFree) {
  // closes both streams at once, then lingers until released
  script("exec >&- 2>&-; await go; exit 0");
  ASSERT_TRUE(service->start("j1", 0).ok());
  // Time for the service to see both streams end. The process is still alive, so the slot must
  // stay taken and no finished event may come yet.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service->start("j1", 0).error(), "busy");
  EXPECT_TRUE(events.named("stems-finished").empty());
  release("go");
  EXPECT_EQ(finished()["code"], 0);
  // A start made as soon as the finished event is seen must be accepted, so the slot has to be
  // free by the time that event is published.
  script("exit 0");
  EXPECT_TRUE(service->start("j1", 0).ok());
  EXPECT_TRUE(events.waitFor("stems-finished", 2));
}

TEST_F(SeparationJob, CancelEndsAHungProgramQuicklyEvenWhileItsEndIsAwaited) {
  // The first script sleeps with its streams open; the second closes them, so the cancel arrives
  // while only the process end is awaited. The 10 of 10 line is a ready signal that passes the
  // rate limit although the fake clock never moves.
  const std::string hung[] = {"printf 'TQ_PROGRESS 10 10\\n'; sleep 30; printf 'TQ_DONE 4 1\\n'",
                              "printf 'TQ_PROGRESS 10 10\\n'; exec >&- 2>&-; sleep 30"};
  std::size_t n = 0;
  for (const auto& body : hung) {
    script(body);
    ASSERT_TRUE(service->start("j1", 0).ok());
    ASSERT_TRUE(events.waitFor("stems-progress", ++n));
    EXPECT_TRUE(service->cancel().ok());
    // Left alone the program would sleep 30 s and then end on its own: "cancelled" shows the cancel ended it.
    ASSERT_TRUE(events.waitFor("stems-finished", n, 25s)) << body;
    EXPECT_EQ(toJsJson(events.named("stems-finished").back().payload),
              R"({"code":1,"sources":0,"durationSec":0,"error":"cancelled"})");
  }
  // a cancel that meets an error line keeps the program's own text
  script("printf 'TQ_ERR out_of_memory\\n' >&2; printf 'TQ_PROGRESS 10 10\\n'; sleep 30");
  ASSERT_TRUE(service->start("j1", 0).ok());
  ASSERT_TRUE(events.waitFor("stems-progress", 3));
  // The error line and the progress line travel on different streams, so the progress event does
  // not prove that the error has been read; the pause gives it time.
  std::this_thread::sleep_for(50ms);
  service->cancel();
  ASSERT_TRUE(events.waitFor("stems-finished", 3));
  EXPECT_EQ(events.named("stems-finished").back().payload["error"], "out_of_memory");
}

TEST_F(SeparationJob, CancelWorksOnABrokenSlotAndWithNothingRunning) {
  EXPECT_TRUE(service->cancel().ok());
  script("printf 'TQ_PROGRESS 10 10\\n'; sleep 30");
  ASSERT_TRUE(service->start("j1", 0).ok());
  ASSERT_TRUE(events.waitFor("stems-progress"));
  // Poisoned only after the start, so the cancel has to reach a program that is already running.
  service->poisonStateForTest();
  EXPECT_TRUE(service->cancel().ok());
  EXPECT_EQ(finished()["error"], "cancelled");
  EXPECT_EQ(service->start("j1", 0).error(), "stems state poisoned");
}

TEST_F(SeparationJob, EndingTheServiceKillsARunningProgram) {
  script("echo $$ > pid.txt; printf 'TQ_PROGRESS 10 10\\n'; sleep 30");
  ASSERT_TRUE(service->start("j1", 0).ok());
  ASSERT_TRUE(events.waitFor("stems-progress"));
  // The script writes its pid before the progress line, so the file is complete once the event has
  // arrived.
  int pid = std::stoi(readText(work / "pid.txt"));
  service.reset();
  // Signal 0 only asks whether the process exists. An ended child that nobody has waited for still
  // answers, so this holds only if the destructor both killed and reaped the program.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace tq::stems
