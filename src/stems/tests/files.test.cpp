/*
 * Exercises the service's file commands on real folders: write, read, remove, prepare and env,
 * with start and modelCommit where their refusals matter. Commands work inside stems-work, a
 * folder under the root given to initWorkDir, and refuse until that call has been made. Paths from
 * the caller are relative to it; the tests check both the answer and what is on disk, including
 * files outside that must stay untouched. Refusals have a fixed order, so many cases are built to
 * fail two checks and show which comes first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "internal/service_impl.h"
#include "recorder.h"

namespace tq::stems {
namespace {

using namespace testing_support;
using commands::Answer;
using commands::Bytes;
using commands::Headers;

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root = freshFolder("data");
    service.initWorkDir(root);
    work = root / "stems-work";
  }
  // A null append leaves the header out altogether, which is a different case from sending "0".
  Answer upload(const std::string& rel, const std::string& text, const char* append) {
    Headers headers{{"x-tq-rel", rel}};
    if (append) headers.add("X-TQ-Append", append);
    return service.write(headers, Bytes(text.begin(), text.end()));
  }
  EventRecorder events;
  // Declared after events, which it is built with, so it is also destroyed before them.
  Service service{events, StemsSettings{}};
  std::filesystem::path root, work;
};

TEST(WorkFolder, EveryCommandRefusesUntilItIsSetAndItIsSetOnce) {
  EventRecorder events;
  Service service(events, StemsSettings{});
  const std::string unavailable = "stems work folder unavailable";
  EXPECT_EQ(service.env().error(), unavailable);
  EXPECT_EQ(service.read("model.bin").error(), unavailable);
  EXPECT_EQ(service.write({{"x-tq-rel", "a"}}, Bytes{}).error(), unavailable);
  EXPECT_EQ(service.remove("jobs").error(), unavailable);
  EXPECT_EQ(service.prepare("abc").error(), unavailable);
  EXPECT_EQ(service.start("abc", 0).error(), unavailable);
  EXPECT_EQ(service.modelCommit(1).error(), unavailable);
  // This URL passes the check on its form and so reaches the folder check; the http one further
  // down is refused as bad_url before the folder matters.
  EXPECT_EQ(service.modelDownload("https://models.vantrelle.com/m.bin", 1).error(), unavailable);
  // Cancel needs no folder and answers ok even with no job to stop.
  EXPECT_TRUE(service.cancel().ok());
  // the checks before the folder still come first
  EXPECT_EQ(service.prepare("Bad").error(), "bad job id");
  EXPECT_EQ(service.start("Bad", 0).error(), "bad job id");
  EXPECT_EQ(service.modelDownload("http://models.vantrelle.com/m.bin", 1).error(), "bad_url");

  auto first = freshFolder("first"), second = freshFolder("second");
  service.initWorkDir(first);
  // The second call changes nothing: the job prepared below lands under first, and second gets no
  // jobs folder.
  service.initWorkDir(second);
  EXPECT_TRUE(std::filesystem::is_directory(first / "stems-work"));
  ASSERT_TRUE(service.prepare("abc").ok());
  EXPECT_TRUE(std::filesystem::is_directory(first / "stems-work/jobs/abc/out"));
  EXPECT_FALSE(std::filesystem::exists(second / "stems-work/jobs"));
}

// A split cut off by a kill leaves its job's work files; the next start takes them before any request
// can queue a job, and leaves the model beside them.
TEST(WorkFolder, SettingItRemovesTheJobsAKillLeftAndKeepsTheModel) {
  auto root = freshFolder("killed");
  const auto work = root / "stems-work";
  // Builds the leftovers by hand before a service exists. Each stream below sits in its own
  // braces, so its file is closed and fully written before initWorkDir looks at the folder.
  std::filesystem::create_directories(work / "jobs" / "wkilled1" / "out");
  { std::ofstream(work / "jobs" / "wkilled1" / "in.wav") << std::string(4096, 'w'); }
  { std::ofstream(work / "model.bin") << "model"; }
  EventRecorder events;
  Service service(events, StemsSettings{});
  service.initWorkDir(root);
  EXPECT_FALSE(std::filesystem::exists(work / "jobs"));
  EXPECT_EQ(std::filesystem::file_size(work / "model.bin"), 5u);
  // A job written once the folder is set is not taken by setting it again.
  ASSERT_TRUE(service.write({{"x-tq-rel", "jobs/up/in.wav"}}, Bytes(3, 'x')).ok());
  // The clearing belongs to the first call only; if a repeated call cleared too, it would delete
  // the upload just written.
  service.initWorkDir(root);
  EXPECT_EQ(std::filesystem::file_size(work / "jobs/up/in.wav"), 3u);
}

TEST_F(FileCommands, WriteReplacesOrAppendsByTheExactHeaderValue) {
  struct Case {
    const char* append;
    std::string expected;
  };
  // Only the exact text "1" appends, giving "old" + "new" = "oldnew". A padded " 1", "01", "true"
  // and a missing header all replace.
  const Case cases[] = {{"1", "oldnew"}, {"0", "new"}, {"true", "new"}, {" 1", "new"}, {"01", "new"}, {nullptr, "new"}};
  for (const auto& c : cases) {
    // Starts every case from "old" again, so one case's result does not carry into the next.
    ASSERT_TRUE(upload("jobs/j1/in.wav", "old", "0").ok());
    ASSERT_TRUE(upload("jobs/j1/in.wav", "new", c.append).ok()) << (c.append ? c.append : "none");
    EXPECT_EQ(readText(work / "jobs/j1/in.wav"), c.expected) << (c.append ? c.append : "none");
  }
  // An empty body still replaces: the file is cut to 0 bytes instead of keeping its "new".
  ASSERT_TRUE(upload("jobs/j1/in.wav", "", "0").ok());
  EXPECT_EQ(std::filesystem::file_size(work / "jobs/j1/in.wav"), 0u);
}

TEST_F(FileCommands, WriteRefusalsInTheirOrder) {
  Json jsonBody = Json::object();
  struct Case {
    Headers headers;
    bool raw;
    std::string error;
  };
  // The header is checked first, then the kind of body, then the path. A control byte or a
  // non-ASCII byte in the value counts as a missing header, while a tab gets through and fails as
  // a path. The last row writes the name in capitals and still reaches the path check, so case
  // does not matter in header names.
  const Case cases[] = {
      {{}, false, "missing x-tq-rel"},
      {{}, true, "missing x-tq-rel"},
      {{{"x-tq-rel", "a\x01"}}, true, "missing x-tq-rel"},
      {{{"x-tq-rel", "caf\xc3\xa9"}}, true, "missing x-tq-rel"},
      {{{"x-tq-rel", "a b"}}, false, "expected a raw body"},
      {{{"x-tq-rel", "a\tb"}}, true, "bad path"},
      {{{"x-tq-rel", ""}}, true, "bad path"},
      {{{"X-TQ-REL", "../x"}}, true, "bad path"},
  };
  for (const auto& c : cases) {
    // The argument's type picks the overload: Bytes is a raw body, Json is not.
    Answer answer = c.raw ? service.write(c.headers, Bytes{1, 2}) : service.write(c.headers, jsonBody);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(work / "x"));
  writeText(work / "file", "x");
  // Here "file" is a regular file, so no folder can be opened under that name and the system's
  // text comes back.
  EXPECT_EQ(upload("file/inner.wav", "x", "0").error(), "Not a directory");
}

TEST_F(FileCommands, ReadAnswersRawBytesOrTheSystemText) {
  // The length 6 is given because the text starts with a zero byte, which would otherwise end it
  // at once. The literal is split because "abc" are hex digits and would be read as part of \xff.
  std::string text("\0\x01\xff" "abc", 6);
  ASSERT_TRUE(upload("jobs/j1/out/drums.wav", text, "0").ok());
  Answer answer = service.read("jobs/j1/out/drums.wav");
  ASSERT_TRUE(answer.isBytes());
  EXPECT_EQ(answer.bytesValue(), Bytes(text.begin(), text.end()));
  EXPECT_EQ(service.read("jobs/j1/out/bass.wav").error(), "No such file or directory");
  EXPECT_EQ(service.read("jobs").error(), "Is a directory");
  // An empty segment is refused as a path, unlike the two names above, which reach the file system
  // and get its text.
  EXPECT_EQ(service.read("jobs//x").error(), "bad path");
}

TEST_F(FileCommands, RemoveTakesFoldersWholeAndIgnoresWhatIsMissing) {
  ASSERT_TRUE(service.prepare("j1").ok());
  // Preparing a job whose folders already exist is no error.
  ASSERT_TRUE(service.prepare("j1").ok());
  writeText(work / "jobs/j1/out/drums.wav", "d");
  writeText(work / "jobs/j2/in.wav", "i");
  writeText(root / "outside.txt", "keep");
  EXPECT_TRUE(service.remove("jobs").ok());
  EXPECT_FALSE(std::filesystem::exists(work / "jobs"));
  EXPECT_TRUE(service.remove("jobs").ok());
  EXPECT_TRUE(service.remove("model.bin").ok());
  // Removing something missing answers ok, but a path that climbs out is still refused, so the
  // file beside the work folder survives.
  EXPECT_EQ(service.remove("..").error(), "bad path");
  EXPECT_EQ(readText(root / "outside.txt"), "keep");
}

// A link planted anywhere in the work folder leads no command outside it: reads, writes, removes
// and prepares refuse to pass through it, and what lies beyond stays as it was.
TEST_F(FileCommands, PlantedLinksLeadNowhereOutsideTheWorkFolder) {
  namespace fs = std::filesystem;
  const fs::path outside = root / "outside";
  writeText(outside / "secret", "keep");
  writeText(outside / "j1/in.wav", "keep");
  fs::create_directories(work);
  // With jobs itself a link, every path that starts with jobs/ would lead into outside.
  fs::create_directory_symlink(outside, work / "jobs");
  EXPECT_FALSE(upload("jobs/j1/in.wav", "planted", "0").ok());
  EXPECT_FALSE(upload("jobs/j2/in.wav", "planted", "0").ok());
  EXPECT_FALSE(service.read("jobs/secret").ok());
  EXPECT_FALSE(service.prepare("j3").ok());
  // Answers ok, yet the file behind the link is still there: the remove did not follow it.
  EXPECT_TRUE(service.remove("jobs/j1").ok());
  EXPECT_EQ(readText(outside / "j1/in.wav"), "keep");
  EXPECT_FALSE(fs::exists(outside / "j2"));
  EXPECT_FALSE(fs::exists(outside / "j3"));
  // The model is checked before the input. Once a model is there, the answer is input_missing
  // although outside/j1/in.wav exists, because a file reached through the link does not count.
  EXPECT_EQ(service.start("j1", 0).error(), "model_missing");
  writeText(work / "model.bin", "m");
  EXPECT_EQ(service.start("j1", 0).error(), "input_missing");
  // Removing the link itself leaves its target alone.
  EXPECT_TRUE(service.remove("jobs").ok());
  // symlink_status looks at the link itself; a plain exists would follow it and report on the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(work / "jobs")));
  EXPECT_EQ(readText(outside / "j1/in.wav"), "keep");

  // A link in the last place of a path, to a file or to a folder.
  ASSERT_TRUE(service.prepare("j1").ok());
  fs::create_symlink(outside / "secret", work / "jobs/j1/in.wav");
  fs::create_directory_symlink(outside, work / "jobs/j1/out/drums.wav");
  // Asks to append, since following the link would add the text to the end of secret.
  EXPECT_FALSE(upload("jobs/j1/in.wav", "planted", "1").ok());
  EXPECT_FALSE(service.read("jobs/j1/in.wav").ok());
  EXPECT_FALSE(service.read("jobs/j1/out/drums.wav/secret").ok());
  EXPECT_EQ(service.start("j1", 0).error(), "input_missing");
  // Deleting the whole job takes both links with it but not what they point to.
  EXPECT_TRUE(service.remove("jobs/j1").ok());
  EXPECT_FALSE(fs::exists(work / "jobs/j1"));
  EXPECT_EQ(readText(outside / "secret"), "keep");
  EXPECT_EQ(readText(outside / "j1/in.wav"), "keep");
  // The same holds directly in the work folder, with no folder between, for the name a download
  // writes to.
  fs::create_symlink(outside / "secret", work / "model.bin.part");
  EXPECT_FALSE(upload("model.bin.part", "planted", "0").ok());
  EXPECT_EQ(readText(outside / "secret"), "keep");
}

TEST_F(FileCommands, EnvReportsTheModelSizeAndTheMachine) {
  Json env = service.env().jsonValue();
  EXPECT_EQ(toJsJson(env).substr(0, 11), "{\"sidecar\":");
  std::vector<std::string> keys;
  for (auto& [key, value] : env.items()) keys.push_back(key);
  // The keys must come in exactly this order, which is not alphabetical, so the Json type has to
  // keep the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"sidecar", "frames", "ramBytes", "freeBytes", "modelBytes"}));
  EXPECT_EQ(env["modelBytes"], 0);
  EXPECT_GT(env["ramBytes"].get<std::uint64_t>(), 0u);
  EXPECT_GT(env["freeBytes"].get<std::uint64_t>(), 0u);
  // From 8 GiB of memory up, 168 frames are expected, below that 112. Working from the reported
  // ramBytes lets the test pass on machines of either size.
  EXPECT_EQ(env["frames"], env["ramBytes"].get<std::uint64_t>() >= 8'589'934'592ull ? 168 : 112);
  writeText(work / "model.bin", std::string(1234, 'm'));
  // The size is read anew on each call: 0 without a model, then 1234 once the file is there.
  EXPECT_EQ(service.env().jsonValue()["modelBytes"], 1234);
}

TEST_F(FileCommands, EnvFindsTheSeparationProgramOnlyWhereItIsLooked_for) {
  EventRecorder recorder;
  auto program = root / "tarvello-stems";
  StemsSettings settings;
  settings.separationProgram = program;
  Service withProgram(recorder, settings);
  withProgram.initWorkDir(root);
  // The path is set but no file exists yet. Writing it turns the next answer to true on the same
  // service, so the lookup is made on each call.
  EXPECT_EQ(withProgram.env().jsonValue()["sidecar"], false);
  writeText(program, "#!/bin/sh\n");
  EXPECT_EQ(withProgram.env().jsonValue()["sidecar"], true);
  // the default place is beside the running executable, where this test has none
  EXPECT_EQ(service.env().jsonValue()["sidecar"], false);
}

}  // namespace
}  // namespace tq::stems
