// The model download over the real host: the stems service fetching from a loopback HTTPS server,
// this side checking the digest, and the job store's model phase.
#include <gtest/gtest.h>

#include <fstream>

#include "base/stems_model.h"
#include "stemsplit_testing/host_rig.h"
#include "tls_server.h"

namespace tq::stemsplit::testing {
namespace {

namespace fs = std::filesystem;
using ServerReply = stems::testing_support::Reply;

// A plain function: a lambda coroutine's captures would die before it resumes.
QCoro::Task<> downloadWith(StemModels& models, std::vector<double>& progress, std::optional<Result<QString>>& out, bool& done) {
  // The callback is a local of the coroutine, so it stays alive across the await. The vector it
  // fills belongs to the caller and must outlive the download.
  const std::function<void(double)> onProgress = [&progress](double f) { progress.push_back(f); };
  auto result = co_await models.downloadModel(onProgress);
  // Stored before done is set, because the waiting test reads the result as soon as it sees done.
  out.emplace(std::move(result));
  done = true;
}

// The uri is taken by value so that the suspended coroutine has its own copy once the caller's
// temporary is gone; job, song and done are references and must outlive it.
QCoro::Task<> startJob(StemJobStore& job, QString uri, std::optional<StemSong>& song, bool& done) {
  const QString name = QStringLiteral("Tone");
  const std::optional<QString> key = QStringLiteral("k");
  auto result = co_await job.start(uri, name, key, 1.0);
  song = std::move(result);
  done = true;
}

// A file that can't be opened gives an empty string here, which the size assertion in the digest
// test would catch.
std::string builtModel() {
  std::ifstream in(TQ_STEMS_MODEL, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to exist first: the rig is given its port and its certificate file.
    server = std::make_unique<stems::testing_support::TlsServer>(folder.path());
    rig = std::make_unique<HostRig>(RigOptions{.installModel = false,
                                               .modelServerBase = "https://localhost/",
                                               .modelServerPort = server->port(),
                                               .caFile = server->caFile()});
  }
  void TearDown() override {
    // Reverse order of SetUp, so the client side is gone before the server it talks to.
    rig.reset();
    server.reset();
  }
  // Runs one download to its end while the rig waits for it. If no result arrives, callers get a
  // failed Result instead of an empty optional to dereference.
  Result<QString> download() {
    bool done = false;
    std::optional<Result<QString>> result;
    downloadWith(rig->client->models(), progress, result, done);
    EXPECT_TRUE(rig->waitFor([&] { return done; }));
    return result ? *result : Result<QString>(fail("never ended"));
  }
  fs::path model() const { return rig->workFolder() / "model.bin"; }
  fs::path part() const { return rig->workFolder() / "model.bin.part"; }

  test_support::TempDir folder{"tq-stemsplit-server"};
  std::unique_ptr<stems::testing_support::TlsServer> server;
  std::unique_ptr<HostRig> rig;
  std::vector<double> progress;
};

TEST_F(HostModel, OnlyADownloadReadBackWithTheBuiltDigestIsCommitted) {
  const std::string built = builtModel();
  ASSERT_EQ(built.size(), kStemsModelBytes);
  std::string forged = built;
  // One flipped bit leaves the length right, so the digest alone can tell this body from the built
  // model.
  forged[5000] ^= 1;
  struct Case {
    const char* name;
    std::string body;
    bool failRead;
    bool committed;
  };
  // The good body comes last: the two rows before it assert that no model.bin exists, which would
  // fail once one had been committed.
  const Case cases[] = {
      {"forged", forged, false, false},
      {"unreadable", built, true, false},
      {"built", built, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Commands are counted per row, so the record starts empty; clearing the failures lets the
    // last row read the part file again.
    rig->host->sent.clear();
    rig->host->failing.clear();
    if (c.failRead) rig->host->failing["stems_read model.bin.part"] = "Permission denied";
    server->setReply({.body = c.body});
    auto result = download();
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(rig->host->count("stems_model_commit"), c.committed ? 1u : 0u);
    // A wrong digest and a part file that can't be read end alike: same reason, no commit, and
    // neither file left behind.
    if (!c.committed) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.reason(), "model download corrupted");
      EXPECT_FALSE(fs::exists(model()));
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(*result, QStringLiteral("model.bin"));
    EXPECT_EQ(fs::file_size(model()), kStemsModelBytes);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
  }
  // One request per row, so a rejected download is not retried by itself and leaves nothing that
  // would spare the next one its transfer.
  ASSERT_EQ(server->requests().size(), 3u);
  EXPECT_EQ(server->requests()[0].substr(0, 40), "GET /ggml-model-htdemucs-4s-f16.bin HTTP");
}

TEST_F(HostModel, AFailedTransferShowsTheDownloadTextWithItsCode) {
  server->setReply({.status = 404, .body = "missing"});
  auto result = download();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(),
            "No separation model came with this installation (stems-model.bin beside the program or in share/tarvello). "
            "The AI model could not be downloaded. Check your internet connection and try again. (net_http 404)");
  // A transfer that failed has nothing to check, so the part file is not read back.
  EXPECT_EQ(rig->host->count("stems_read"), 0u);
}

// A fresh start of the built program: the model the build placed in its share folder becomes the
// model without the network (the server would refuse).
TEST_F(HostModel, TheModelShippedWithTheProgramIsTakenWithoutTheNetwork) {
  // Destroyed before the new rig is built; assigning straight away would construct the second one
  // while the first still lived.
  rig.reset();
  rig = std::make_unique<HostRig>(RigOptions{.installModel = false,
                                             .shippedModels = {folder.path() / "absent.bin", fs::path(TQ_STEMS_MODEL)},
                                             .modelServerBase = "https://localhost/",
                                             .modelServerPort = server->port(),
                                             .caFile = server->caFile()});
  // Any attempt to download would now fail, and would also show up in the server's requests. The
  // absent first path in the list must be passed over for the second.
  server->setReply({.status = 404, .body = "missing"});
  auto result = download();
  ASSERT_TRUE(result.ok()) << result.reason();
  EXPECT_EQ(fs::file_size(model()), kStemsModelBytes);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HostModel, ACancelDuringTheModelPhaseKeepsTheModelAndSeparatesNothing) {
  ASSERT_TRUE(writeSong(*rig->files, QStringLiteral("opfs://Documents/songs/tone.mp3"), 1));
  // The reply is held back so that the cancel surely falls inside the model phase, however fast
  // the machine is.
  server->setReply({.body = builtModel(), .holdUntilReleased = true});
  auto& job = rig->client->job();
  bool done = false;
  std::optional<StemSong> song;
  startJob(job, QStringLiteral("opfs://Documents/songs/tone.mp3"), song, done);
  ASSERT_TRUE(rig->waitFor([&] { return rig->host->count("stems_model_download") == 1; }));
  EXPECT_EQ(job.phase(), QStringLiteral("model"));
  job.cancel();
  // The body arrives after the cancel. It is still checked and kept, so a later split needn't
  // fetch it again, but the job goes no further.
  server->release();
  ASSERT_TRUE(rig->waitFor([&] { return done; }));
  EXPECT_FALSE(song);
  EXPECT_FALSE(job.error());
  EXPECT_EQ(job.phase(), QStringLiteral("idle"));
  EXPECT_EQ(fs::file_size(model()), kStemsModelBytes) << "the downloaded model is kept";
  EXPECT_EQ(rig->host->count("stems_prepare"), 0u);
  EXPECT_EQ(rig->host->count("stems_start"), 0u);
  // A cancel adds no event of its own: the start is the one thing tracked, with first_run true
  // because no model was there.
  ASSERT_EQ(rig->tracked.size(), 1u);
  EXPECT_EQ(toJsJson(rig->tracked[0].second), R"({"duration_sec":1,"first_run":true})");
}

}  // namespace
}  // namespace tq::stemsplit::testing
