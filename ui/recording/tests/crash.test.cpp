// A take survives kill -9: a child process records ten seconds of a tone and is killed; the next
// start recovers one take of at least the first nine seconds, which our decoder and ffprobe read,
// with the context the take was started with.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db_testing/test_database.h"
#include "decoder/decoder.h"
#include "foundation/app_files.h"
#include "recording/recovery.h"
#include "recording/take_files.h"
#include "signals.h"
#include "webview/private_files.h"

// POSIX leaves this declaration to the program; posix_spawn gets it below so that the child runs
// with the test's own environment.
extern char** environ;

using namespace tq;
using namespace tq::recording;

namespace {

// Looks beside the running test executable, so the working directory does not matter. It relies on
// Linux's /proc, and the child must be built into the same folder.
std::filesystem::path childBinary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "recording_crash_child";
}

// Gives back what the command wrote to standard output and drops its exit status, which is why
// callers add 2>&1 to see error text. If the shell cannot be started, the result is empty.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

}  // namespace

TEST(CrashSafety, ATakeKilledMidRecordingIsRecoveredAtTheNextStart) {
  // The process id keeps parallel runs apart; a folder left by an earlier process with the same id
  // is cleared first.
  const auto root = std::filesystem::temp_directory_path() / ("crash-take-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  // The start time fixes the take's name, so the paths expected below contain 1770000555000.
  const std::int64_t startMs = 1'770'000'555'000;

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, and it drops the read end, which only the test
  // uses.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string binary = childBinary().string(), rootArg = root.string(), msArg = std::to_string(startMs);
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(rootArg.c_str()), const_cast<char*>(msArg.c_str()),
                  const_cast<char*>("10"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ), 0) << binary;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // With the parent's write end closed, a child that exits early makes read return 0, so the loop
  // ends and the check below shows what was said. Otherwise it would wait forever.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  ::close(out[0]);
  ASSERT_EQ(said.rfind("RECORDED 3", 0), 0u) << said;  // slices at 3, 6 and 9 s
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Recovery may start only once the child is gone, since until then it could still hold or change
  // the files.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The next start.
  webview::PrivateFileSystem fs(root);
  foundation::AppFiles files(&fs);
  db::testing::TestDatabase db("crash-take");
  ASSERT_TRUE(db.opened);
  PendingRecordings pending(files, db.clock);
  EXPECT_EQ(pending.recover(recoveryHooks(*db.database, *db.repo)), 1);
  const auto row = db.row("SELECT * FROM recordings");
  // The take was started under a .wav name; recovery names the result by the type of its data,
  // hence .webm.
  EXPECT_EQ(row["file_path"], "opfs://Documents/recordings/take-1770000555000.webm");
  EXPECT_EQ(row["take_name"], (QString("Recovered recording · ") + enUsDateTime(startMs)).toStdString());
  EXPECT_EQ(row["piece_id"], "piece-1");
  EXPECT_EQ(row["session_id"], "session-1");
  EXPECT_EQ(row["bpm"], 92);
  EXPECT_EQ(row["with_click"], 1);
  EXPECT_EQ(row["accompaniment"], "click");
  EXPECT_EQ(row["take_kind"], "single");
  EXPECT_GE(row["duration_sec"].get<double>(), 9.0);
  EXPECT_EQ(db.database->getAllSync("SELECT * FROM recordings").size(), 1u);

  const auto file = root / "Documents" / "recordings" / "take-1770000555000.webm";
  auto bytes = files.readAsBytes("opfs://Documents/recordings/take-1770000555000.webm");
  ASSERT_TRUE(bytes.ok());
  auto decoded = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(bytes->constData()), static_cast<std::size_t>(bytes->size())}, 0);
  ASSERT_TRUE(decoded.ok());
  const double seconds = static_cast<double>(decoded->frames()) / decoded->sampleRate;
  EXPECT_GE(seconds, 9.0);
  EXPECT_NEAR(recording::testing::pitchHz(decoded->channels[0], decoded->sampleRate, 48000, 48000 * 8), 1000, 0.5);
  // The side files carry the .wav start name, not the recovered one, and none may stay or the take
  // could be found again.
  for (const char* suffix : {".pending-recording.json", ".partial", ".partial.json"})
    EXPECT_FALSE(std::filesystem::exists(root / "Documents" / "recordings" / (std::string("take-1770000555000.wav") + suffix)));

  // These checks run only where ffprobe is installed at this path, and ffmpeg is then expected
  // beside it.
  if (std::filesystem::exists("/usr/bin/ffprobe")) {
    const std::string probe = run("/usr/bin/ffprobe -v error -show_entries stream=codec_name,channels:format=format_name -of "
                                  "compact=p=0:nk=1 '" + file.string() + "' 2>&1");
    EXPECT_NE(probe.find("opus"), std::string::npos) << probe;
    EXPECT_NE(probe.find("matroska,webm"), std::string::npos) << probe;
    // With -v error only complaints are printed, so empty output means the whole file decoded
    // without one.
    const std::string decodedByFfmpeg = run("/usr/bin/ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1");
    EXPECT_EQ(decodedByFfmpeg, "");
    // The rebuilt take has its length, and a seek into it starts where it was asked to.
    const std::string duration = run("/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                     file.string() + "' 2>&1");
    // Text that is not a number reads as 0, so an error message fails here too.
    EXPECT_GE(std::atof(duration.c_str()), 9.0) << duration;
    const std::string seeked = run("/usr/bin/ffmpeg -v error -ss 6 -i '" + file.string() +
                                   "' -f null - 2>&1 -progress pipe:1 | grep '^out_time_us=' | tail -1");
    // The last progress line holds the decoded time in microseconds: out_time_us=3000000 gives
    // 3.0, which fits a 9 s take read from second 6. Without a '=', npos + 1 wraps to 0 and the
    // whole text is parsed.
    const double restSec = std::atof(seeked.substr(seeked.find('=') + 1).c_str()) / 1e6;
    EXPECT_NEAR(restSec, std::atof(duration.c_str()) - 6, 0.1) << seeked;
  }
  std::filesystem::remove_all(root);
}
