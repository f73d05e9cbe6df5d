// The separation program as the host runs it: its command line, output lines, files and exit codes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "mix.h"
#include "os/child_process.h"
#include "os/machine.h"
#include "base/wav16.h"
#include "separation/model.h"
#include "separation/separation.h"

namespace tq::separation {
namespace {

using namespace testing_mix;
namespace fs = std::filesystem;

// The test runs from <build>/tests; TQ_BUILD_DIR names the build folder when it is set.
fs::path buildDir() {
  // An empty variable counts as unset. Without it, two steps up from the test's own file,
  // <build>/tests/name, give <build>. If that path cannot be found the result is empty, which the
  // fixture's SetUp turns into a failure.
  if (const char* dir = std::getenv("TQ_BUILD_DIR"); dir && *dir) return dir;
  auto exe = os::executablePath();
  return exe ? exe->parent_path().parent_path() : fs::path();
}

struct ProgramRun {
  // Stays -1 when the program could not be started, which matches none of the codes the tests
  // expect.
  int exitCode = -1;
  std::string out, err;
};

// Blocks until the other side closes its end of the pipe. A read error ends the loop too, and the
// text read so far is returned.
std::string drain(os::UniqueFd fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Runs the program to its end with cwd as its working folder, against which the relative paths in
// args are resolved. A failed start is recorded as a test failure and gives an empty run, so the
// calling test goes on to its own checks.
ProgramRun runProgram(const fs::path& cwd, std::vector<std::string> args) {
  auto child = os::ChildProcess::start({buildDir() / "bin/tarvello-stems", std::move(args), cwd});
  EXPECT_TRUE(child) << (child ? "" : child.reason());
  if (!child) return {};
  ProgramRun run;
  os::UniqueFd err = child->takeStderr();
  run.out = drain(child->takeStdout());
  run.err = drain(std::move(err));
  os::ExitStatus status;
  // The wait comes after both pipes are read: a program stuck on a full pipe would never end, and
  // the test would wait with it.
  child->waitEnded();
  child->reap(status);
  // An end by signal is made negative to keep it apart from an exit code: exit code 6 stays 6,
  // while signal 6 becomes -6.
  run.exitCode = status.signaled ? -status.code : status.code;
  return run;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(buildDir().empty());
    work = fs::path(::testing::TempDir()) / ("stems-program-" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder's name is the same in each run and nothing removes it afterwards, so leftovers of
    // an earlier run have to go first.
    fs::remove_all(work);
    fs::create_directories(work / "jobs/j1/out");
    // Copied, not linked or named by its full path, because the program refuses both links and
    // paths outside its working folder.
    fs::copy_file(buildDir() / "share/tarvello/stems-model.bin", work / "model.bin");
  }
  // Works on the fixed job folder j1, so a test has to write jobs/j1/in.wav before calling it.
  ProgramRun separateJob(int threads = 2, const std::string& model = "model.bin") {
    return runProgram(work, {model, "jobs/j1/in.wav", "jobs/j1/out", "--frames", "168", "--threads",
                             std::to_string(threads), "--four-stems"});
  }
  fs::path work;
};

TEST(BuiltModel, HasTheSizeTheClientExpectsAndLoadsWithItsNetwork) {
  fs::path model = buildDir() / "share/tarvello/stems-model.bin";
  // Written out as a number so that the check does not move along with kStemsModelBytes.
  EXPECT_EQ(fs::file_size(model), 83'994'361u);
  auto params = loadModel(model);
  ASSERT_TRUE(params) << params.reason();
  EXPECT_TRUE(params->network);
}

// The shipped network on a short mix it was not trained on: stems of the input's shape that add up
// to it, the same for any thread count, and next to the same for any block length.
TEST(BuiltModel, TheNetworkSplitsAShortMixTheSameWayWhateverTheThreads) {
  auto params = loadModel(buildDir() / "share/tarvello/stems-model.bin");
  ASSERT_TRUE(params && params->network);
  // Equal loudness keeps any one part from dominating the mix.
  Audio d = normalized(drums(2.5, 5), 0.1), b = normalized(bass(2.5), 0.1), t = normalized(tones(2.5), 0.1),
        v = normalized(voice(2.5), 0.1);
  Audio stereo = sum({&d, &b, &t, &v});
  stereo = *parseWav(encodeWav(stereo));  // on 16-bit steps, as the program reads a song
  Audio mono = stereo;
  // Keeps the left channel only, which still holds all four parts because the tones leak across.
  mono.channels.resize(1);
  for (const Audio* input : {&stereo, &mono}) {
    const auto channels = input->channels.size();
    // One and three threads share a block length, so any difference between them comes from the
    // threads. At a hop of 1024 samples, 2.5 s is about 108 analysis frames: several blocks of 24,
    // but a single block of 1000.
    auto one = separate(*input, *params, {.blockFrames = 24, .threads = 1});
    auto three = separate(*input, *params, {.blockFrames = 24, .threads = 3});
    auto whole = separate(*input, *params, {.blockFrames = 1000, .threads = 2});
    for (std::size_t s = 0; s < 4; ++s) {
      EXPECT_EQ(one[s].sampleRate, 44100);
      ASSERT_EQ(one[s].channels.size(), channels);
      EXPECT_EQ(one[s].frames(), input->frames());
      // Exact equality: the thread count must not change even the last bit. Another block length
      // may change the rounding, so the next check allows a small difference.
      EXPECT_EQ(one[s].channels, three[s].channels) << kStemNames[s] << ", " << channels << " channels";
      EXPECT_LT(maxDifference(one[s], whole[s]), 1e-4) << kStemNames[s];
    }
    Audio total = one[0];
    for (std::size_t s = 1; s < 4; ++s)
      for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t n = 0; n < total.frames(); ++n) total.channels[c][n] += one[s].channels[c][n];
    // More than 90 dB means the error has less than a billionth of the input's energy. This has to
    // be measured before assignResidual changes the stems, or it would say nothing about the
    // separation itself.
    EXPECT_GT(sdrDb(*input, total), 90.0) << channels << " channels";
    assignResidual(*input, one);
    std::size_t off = 0;
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t n = 0; n < input->frames(); ++n) {
        int sum16 = 0;
        // Each stem is converted to 16 bits by itself, as it would be for its own file. Four
        // separate roundings could miss the input by a step or more, so an exact sum shows that
        // assignResidual has made up for them.
        for (const Audio& stem : one) sum16 += pcm16(stem.channels[c][n]);
        // Mismatches are counted and reported once, since a check per sample would run 220,500
        // times for the stereo input.
        off += sum16 != pcm16(input->channels[c][n]);
      }
    EXPECT_EQ(off, 0u) << channels << " channels";
  }
}

// Both ways of separating, the shipped network and the signal-processing masks of a model file
// without weights, through the program as the host starts it.
TEST_F(Program, SplitsAnUnseenMixBetterThanTheMixtureItselfAndTheStemsSumToIt) {
  const double seconds = 8;
  // The order must be that of kStemNames, because parts[s] serves as the reference for stem s
  // below.
  std::vector<Audio> parts = {normalized(drums(seconds, 11), 0.08), normalized(bass(seconds), 0.08),
                              normalized(tones(seconds), 0.08), normalized(voice(seconds), 0.08)};
  Audio mix = sum({&parts[0], &parts[1], &parts[2], &parts[3]});
  ASSERT_TRUE(writeWav(work / "jobs/j1/in.wav", mix));
  // The program only sees the rounded samples, so the exact comparison at the end needs the same
  // rounding here.
  mix = *readWav(work / "jobs/j1/in.wav");  // as 16-bit samples
  ASSERT_TRUE(writeModel(work / "dsp.bin", Params{}));

  for (const char* model : {"model.bin", "dsp.bin"}) {
    ProgramRun run = separateJob(2, model);
    // Stops the test at once, as there may be no stems to read after a failed run.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("TQ_PROGRESS 0 1\n")) << run.out;
    EXPECT_NE(run.out.find("TQ_DONE 4 8\n"), std::string::npos) << run.out;
    // At a hop of 1024 samples, 8 s is 352,800 / 1024, about 345 analysis frames; in blocks of 168
    // that makes three blocks.
    EXPECT_NE(run.out.find("TQ_PROGRESS 3 3\n"), std::string::npos) << run.out;

    Audio total = silence(seconds);
    for (std::size_t s = 0; s < 4; ++s) {
      auto stem = readWav(work / "jobs/j1/out" / (std::string(kStemNames[s]) + ".wav"));
      ASSERT_TRUE(stem) << kStemNames[s];
      ASSERT_EQ(stem->frames(), mix.frames());
      // parts: drums, bass, tones (other), voice (vocals)
      double got = sdrDb(parts[s], *stem), baseline = sdrDb(parts[s], mix);
      RecordProperty(std::string(model) + "_sdr_" + kStemNames[s], std::to_string(got) + " vs " + std::to_string(baseline));
      std::printf("%-9s %-6s SDR %6.2f dB, mixture %6.2f dB\n", model, kStemNames[s], got, baseline);
      // The mixture taken as a stem sets the baseline. With four unrelated parts of equal loudness
      // its error is three times the part's energy, about -4.8 dB. Gaining 3 dB on that means
      // halving the error energy.
      EXPECT_GT(got, baseline + 3.0) << model << " " << kStemNames[s];
      for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t n = 0; n < total.frames(); ++n) total.channels[c][n] += stem->channels[c][n];
    }
    // 16-bit samples are multiples of 1/32768, which floats hold and add without rounding at these
    // sizes, so plain equality is meaningful.
    EXPECT_EQ(total.channels, mix.channels) << model;  // every 16-bit sample, exactly
  }
}

TEST_F(Program, FailuresAreOneErrorLineAndAnExitCode) {
  Audio audio = silence(1);
  ASSERT_TRUE(writeWav(work / "jobs/j1/in.wav", audio));
  auto at48k = encodeWav(audio);
  // Bytes 24 and 25 of the header are the low half of the sample rate: 0xbb80 is 48,000. The
  // samples stay as they were, so the rate alone causes the refusal.
  at48k[24] = 0x80, at48k[25] = 0xbb;
  std::ofstream(work / "in48.wav", std::ios::binary).write(reinterpret_cast<const char*>(at48k.data()),
                                                           static_cast<std::streamsize>(at48k.size()));
  ASSERT_TRUE(writeWav(work / "short.wav", silence(0.2)));
  std::ofstream(work / "junk.wav") << "not a wave file";
  std::ofstream(work / "bad-model.bin") << "TQSTEMS 9\n\n";
  fs::copy_file(work / "model.bin", work / "cut-model.bin");
  fs::resize_file(work / "cut-model.bin", kNetworkOffset + 1000);  // cut inside the network's weights
  const std::string absModel = (work / "model.bin").string(), absInput = (work / "jobs/j1/in.wav").string();
  struct Case {
    std::vector<std::string> args;
    // The code line that ends the program's error output.
    std::string err;
    int code;
    std::string reason;  // the line before the code, for an argument refused
  };
  // Exit codes go with the kind of failure: 2 for the command line, 3 for the model, 4 for the
  // input or a refused path. The folder "out" is never created here, yet each row expects its own
  // error and not write_failed.
  const Case cases[] = {
      {{"model.bin", "in48.wav", "out"}, "TQ_ERR bad_rate\n", 4, ""},
      {{"model.bin", "short.wav", "out"}, "TQ_ERR too_short\n", 4, ""},
      {{"model.bin", "junk.wav", "out"}, "TQ_ERR bad_input\n", 4, ""},
      {{"model.bin", "missing.wav", "out"}, "TQ_ERR bad_input\n", 4, ""},
      {{"bad-model.bin", "jobs/j1/in.wav", "out"}, "TQ_ERR model_load\n", 3, ""},
      {{"missing.bin", "jobs/j1/in.wav", "out"}, "TQ_ERR model_load\n", 3, ""},
      {{"cut-model.bin", "jobs/j1/in.wav", "out"}, "TQ_ERR model_load\n", 3, ""},
      // A path that is not beneath the work folder is refused as such, whichever argument it is.
      {{absModel, "jobs/j1/in.wav", "out"}, "TQ_ERR bad_input\n", 4,
       "the model path \"" + absModel + "\" is not a relative path beneath the work folder"},
      {{"model.bin", absInput, "out"}, "TQ_ERR bad_input\n", 4,
       "the input path \"" + absInput + "\" is not a relative path beneath the work folder"},
      {{"model.bin", "jobs/j1/in.wav", "/tmp/out"}, "TQ_ERR bad_input\n", 4,
       "the output folder \"/tmp/out\" is not a relative path beneath the work folder"},
      {{"./model.bin", "jobs/j1/in.wav", "out"}, "TQ_ERR bad_input\n", 4,
       "the model path \"./model.bin\" is not a relative path beneath the work folder"},
      {{"model.bin", "jobs/j1/in.wav", "jobs/../../out"}, "TQ_ERR bad_input\n", 4,
       "the output folder \"jobs/../../out\" is not a relative path beneath the work folder"},
      {{"model.bin", "jobs/j1/in.wav"}, "TQ_ERR bad_args\n", 2, "takes MODEL INPUT.wav OUTDIR, got 2 paths"},
      {{"model.bin", "jobs/j1/in.wav", "out", "--threads", "0"}, "TQ_ERR bad_args\n", 2,
       "--threads takes a whole number above 0"},
      {{"model.bin", "jobs/j1/in.wav", "out", "--frames"}, "TQ_ERR bad_args\n", 2, "--frames takes a whole number above 0"},
      {{"model.bin", "jobs/j1/in.wav", "out", "--six-stems"}, "TQ_ERR bad_args\n", 2, "unknown option --six-stems"},
  };
  for (const auto& c : cases) {
    ProgramRun run = runProgram(work, c.args);
    const std::string said = c.reason.empty() ? c.err : "tarvello-stems: " + c.reason + "\n" + c.err;
    // The whole error output is compared, so an additional line fails the test as well.
    EXPECT_EQ(run.err, said) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.exitCode, c.code) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.out.find("TQ_DONE"), std::string::npos);
  }
  std::ofstream(work / "jobs/j1/out/drums.wav");  // a folder where a stem goes cannot be written
  fs::remove(work / "jobs/j1/out/drums.wav");
  fs::create_directories(work / "jobs/j1/out/drums.wav");
  // The input is a valid second of silence and the model is whole, so the folder in the place of
  // drums.wav is the only thing that can fail.
  ProgramRun blocked = separateJob(1);
  EXPECT_EQ(blocked.err, "TQ_ERR write_failed\n");
  EXPECT_EQ(blocked.exitCode, 6);
}

// An upload that stopped early, or a folder where the song should be, is refused, not split.
TEST_F(Program, AFolderOrACutShortWaveIsBadInput) {
  auto wave = encodeWav(silence(1));
  ASSERT_TRUE(writeWav(work / "whole.wav", silence(1)));
  // The header still announces the full second, while the last 1000 bytes, 250 stereo frames, are
  // gone.
  std::ofstream(work / "cut.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size() - 1000));
  fs::create_directories(work / "folder.wav");
  for (const char* input : {"cut.wav", "folder.wav"}) {
    ProgramRun run = runProgram(work, {"model.bin", input, "jobs/j1/out"});
    EXPECT_EQ(run.err, "TQ_ERR bad_input\n") << input;
    EXPECT_EQ(run.exitCode, 4) << input;
    // A refused input must not leave a stem behind.
    EXPECT_FALSE(fs::exists(work / "jobs/j1/out/drums.wav")) << input;
  }
  // The same song uncut is accepted, which ties the refusal above to the missing bytes.
  EXPECT_EQ(runProgram(work, {"model.bin", "whole.wav", "jobs/j1/out"}).exitCode, 0);
}

// An output folder that cannot take the stems is reported before any of the work is done.
TEST_F(Program, AnOutputThatCannotBeWrittenFailsBeforeTheWork) {
  ASSERT_TRUE(writeWav(work / "jobs/j1/in.wav", silence(1)));
  std::ofstream(work / "jobs/file") << "a file, not a folder";
  // A folder takes the place of the last stem, so the check has to cover all four names and not
  // just the first.
  fs::create_directories(work / "jobs/j2/out/vocals.wav");
  // The three ways to fail: the output is a file, its parent is a file, or a stem's name is taken
  // by a folder.
  for (const char* out : {"jobs/file", "jobs/file/out", "jobs/j2/out"}) {
    ProgramRun run = runProgram(work, {"model.bin", "jobs/j1/in.wav", out});
    EXPECT_EQ(run.err, "TQ_ERR write_failed\n") << out;
    EXPECT_EQ(run.exitCode, 6) << out;
    // Not even the first progress line may appear, which shows that the refusal came before the
    // work began.
    EXPECT_EQ(run.out, "") << out;
  }
}

// The program's files are opened beneath its working folder, the stems work folder: a link
// planted there leads nowhere, neither for reading nor for writing.
TEST_F(Program, PlantedLinksAreRefused) {
  // A sibling of the work folder: within reach of a link or of "..", but not beneath the folder
  // the program may use.
  const fs::path outside = work.parent_path() / (work.filename().string() + "-outside");
  fs::remove_all(outside);
  fs::create_directories(outside / "out");
  // The targets are real and usable. Were a link followed, the run would succeed, so a missing
  // file cannot pass for a refusal.
  ASSERT_TRUE(writeWav(outside / "song.wav", silence(1)));
  fs::copy_file(work / "model.bin", outside / "model.bin");
  // The text lets the end of the test tell whether the program wrote through the link.
  std::ofstream(outside / "drums.wav") << "keep";
  ASSERT_TRUE(writeWav(work / "jobs/j1/in.wav", silence(1)));
  fs::create_symlink(outside / "song.wav", work / "linked.wav");
  fs::create_symlink(outside / "model.bin", work / "linked.bin");
  fs::create_directory_symlink(outside / "out", work / "jobs/linked-out");
  fs::create_directories(work / "jobs/j3/out");
  fs::create_symlink(outside / "drums.wav", work / "jobs/j3/out/drums.wav");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int code;
  };
  // Relative but climbing out of the work folder, and it names a song that exists, so the form of
  // the path is the reason for the refusal.
  const std::string escape = "../" + work.filename().string() + "-outside/song.wav";
  const Case cases[] = {
      {{"model.bin", "linked.wav", "jobs/j1/out"}, "tarvello-stems: the input path \"linked.wav\" leads through a link\n"
                                                   "TQ_ERR bad_input\n", 4},
      {{"linked.bin", "jobs/j1/in.wav", "jobs/j1/out"},
       "tarvello-stems: the model path \"linked.bin\" leads through a link\nTQ_ERR bad_input\n", 4},
      {{"model.bin", "jobs/j1/in.wav", "jobs/linked-out"},
       "tarvello-stems: the output folder \"jobs/linked-out\" leads through a link\nTQ_ERR bad_input\n", 4},
      {{"model.bin", "jobs/j1/in.wav", "jobs/linked-out/sub"},
       "tarvello-stems: the output folder \"jobs/linked-out/sub\" leads through a link\nTQ_ERR bad_input\n", 4},
      // A link planted among the stems is no argument: the stems cannot be written there.
      {{"model.bin", "jobs/j1/in.wav", "jobs/j3/out"}, "TQ_ERR write_failed\n", 6},
      {{"model.bin", escape, "jobs/j1/out"},
       "tarvello-stems: the input path \"" + escape + "\" is not a relative path beneath the work folder\n"
       "TQ_ERR bad_input\n", 4},
  };
  for (const auto& c : cases) {
    ProgramRun run = runProgram(work, c.args);
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    EXPECT_EQ(run.exitCode, c.code) << c.args[0] << " " << c.args[1] << " " << c.args[2];
  }
  // The messages alone do not prove that nothing was written, so the targets outside are checked
  // as well.
  EXPECT_FALSE(fs::exists(outside / "out/drums.wav"));
  EXPECT_FALSE(fs::exists(outside / "out/sub"));
  std::ifstream kept(outside / "drums.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  // SetUp clears only the work folder, so this one has to be removed here.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace tq::separation
