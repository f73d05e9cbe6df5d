/*
 * Runs model downloads against a local TLS server and follows each from request to committed
 * model. A transfer streams into model.bin.part and ends with a stems-model-finished event;
 * modelCommit then checks the part file and moves it to model.bin. A wrong digest shows only at
 * the commit, so a download that ended with ok may still be refused there. The fixture's
 * download() waits for the event, which lets a test commit or look at the files right after it.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <random>

#include "internal/service_impl.h"
#include "recorder.h"
#include "test_support/fake_clock.h"
#include "tls_server.h"

namespace tq::stems {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Gives lowercase hex, high half of each byte first, so 0x2f becomes "2f" and the 32 bytes become
// 64 characters.
std::string sha256Hex(const std::string& bytes) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : sum) hex += {digits[b >> 4], digits[b & 15]};
  return hex;
}

// Each reading moves time on by a fixed step, so a transfer of a few pieces spans whole seconds.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(double stepMs) : stepMs_(stepMs) {}
  std::int64_t nowMs() const override { return 0; }
  // With a step of 40 the readings are 0, 40, 80, 120. The counter is atomic, so readings on
  // different threads each get their own step, and mutable because this method is const.
  double monotonicMs() const override { return stepMs_ * static_cast<double>(readings_++); }

 private:
  double stepMs_;
  mutable std::atomic<long> readings_{0};
};

class ModelDownload : public ::testing::Test {
 protected:
  // The order matters: the port and the CA file come from the running server, the digest from the
  // filled body, and the service is built last from the finished settings. The fixed seed gives
  // the same body on every run.
  void SetUp() override {
    folder = freshFolder("data");
    server = std::make_unique<TlsServer>(folder);
    std::mt19937 rng(5);
    body.resize(600'000);
    for (char& c : body) c = static_cast<char>(rng());
    settings.modelServerBase = "https://localhost/";
    settings.modelServerPort = server->port();
    settings.caFile = server->caFile();
    settings.modelSha256 = sha256Hex(body);
    settings.clock = &clock;
    settings.shippedModels = std::vector<fs::path>{};  // only the server's
    makeService();
  }
  // The service goes first, so the server is still there for as long as the service exists.
  void TearDown() override {
    service.reset();
    server.reset();
  }
  // A test that changes the shipped models, the stall limit, the CA file or the clock calls this
  // afterwards to get a service built with them. The folder stays the same.
  void makeService() {
    service = std::make_unique<Service>(events, settings);
    service->initWorkDir(folder);
  }
  // Counts the finished events before asking, so that an earlier download's event is not taken for
  // this one's. A size of 0 stands for the body's current size. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  Json download(const std::string& path = "models/m-4s.bin", std::uint64_t size = 0) {
    std::size_t before = events.named("stems-model-finished").size();
    auto answer = service->modelDownload("https://localhost/" + path, size ? size : body.size());
    EXPECT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(events.waitFor("stems-model-finished", before + 1));
    return events.named("stems-model-finished").back().payload;
  }
  fs::path part() const { return folder / "stems-work/model.bin.part"; }
  fs::path model() const { return folder / "stems-work/model.bin"; }

  test_support::FakeClock clock;
  EventRecorder events;
  StemsSettings settings;
  fs::path folder;
  std::string body;
  std::unique_ptr<TlsServer> server;
  // Declared last and so destroyed first, before the clock, events and settings it was built with.
  std::unique_ptr<Service> service;
};

TEST_F(ModelDownload, ACompleteBodyCommitsAndTheRequestIsAPlainGetToTheConfiguredHost) {
  server->setReply({.body = body});
  EXPECT_EQ(toJsJson(download()), R"({"ok":true,"received":600000,"error":""})");
  EXPECT_TRUE(events.named("stems-model-progress").empty());  // the clock stood still: under 100 ms
  EXPECT_EQ(fs::file_size(part()), body.size());
  // The commit moves the part file rather than copying it: afterwards the model has the body and
  // the part file is gone.
  EXPECT_TRUE(service->modelCommit(body.size()).ok());
  EXPECT_EQ(readText(model()), body);
  EXPECT_FALSE(fs::exists(part()));
  ASSERT_EQ(server->requests().size(), 1u);
  // The URL passed to modelDownload names no port; the one in the Host line is the server's,
  // handed over through modelServerPort.
  EXPECT_EQ(server->requests()[0], "GET /models/m-4s.bin HTTP/1.1\r\nHost: localhost:" + std::to_string(server->port()) +
                                       "\r\nUser-Agent: Tarvello\r\n\r\n");
}

// A fresh start of the built program: the model the build placed beside it is taken, checked and
// committed like a download, and the network is never asked.
TEST_F(ModelDownload, TheShippedModelStandsInForTheServer) {
  writeText(folder / "missing-size.bin", "short");
  writeText(folder / "shipped.bin", body);
  // The first path does not exist and the second holds 5 bytes instead of 600000, so both are
  // passed over and the third is taken.
  settings.shippedModels = std::vector<fs::path>{folder / "absent.bin", folder / "missing-size.bin", folder / "shipped.bin"};
  makeService();
  EXPECT_EQ(toJsJson(download()), R"({"ok":true,"received":600000,"error":""})");
  EXPECT_TRUE(service->modelCommit(body.size()).ok());
  EXPECT_EQ(readText(model()), body);
  EXPECT_TRUE(server->requests().empty());

  // The shipped bytes are checked as a download's are.
  fs::remove(model());
  std::string flipped = body;
  // Flipping one bit keeps the size at 600000, so the size check cannot catch it and the digest
  // has to.
  flipped[9] = static_cast<char>(flipped[9] ^ 1);
  writeText(folder / "shipped.bin", flipped);
  EXPECT_EQ(toJsJson(download()), R"({"ok":true,"received":600000,"error":""})");
  EXPECT_EQ(service->modelCommit(body.size()).error(), "model download corrupted");
  EXPECT_FALSE(fs::exists(model()));
}

TEST_F(ModelDownload, FailedTransfersEndWithTheirCodeAndLeaveNoPartFile) {
  struct Case {
    Reply reply;
    std::string expectedPrefix;
  };
  std::string shorter = body.substr(0, body.size() - 1);
  // Received counts what arrived when the length is wrong: 599999 and 600001 against 600000 are
  // both net_short. A 404 and a cut connection report 0, even with 300000 bytes sent. Only a
  // prefix is compared, because the last row leaves the code after net_read open.
  const Case cases[] = {
      {{.status = 404, .body = "missing"}, R"({"ok":false,"received":0,"error":"net_http 404"})"},
      {{.body = shorter}, R"({"ok":false,"received":599999,"error":"net_short"})"},
      {{.body = body + "x"}, R"({"ok":false,"received":600001,"error":"net_short"})"},
      {{.body = body, .cutAfter = 300'000}, R"({"ok":false,"received":0,"error":"net_read )"},
  };
  for (const auto& c : cases) {
    writeText(model(), "the model in place");
    server->setReply(c.reply);
    std::string text = toJsJson(download());
    EXPECT_EQ(text.substr(0, c.expectedPrefix.size()), c.expectedPrefix);
    EXPECT_FALSE(fs::exists(part())) << text;
    EXPECT_EQ(readText(model()), "the model in place");
    // The failed transfer left no part file, so the commit has nothing to open and answers the
    // system's text.
    EXPECT_EQ(service->modelCommit(body.size()).error(), "No such file or directory");
  }
}

TEST_F(ModelDownload, AFlippedByteIsNeverCommitted) {
  std::string flipped = body;
  flipped[123'456] = static_cast<char>(flipped[123'456] ^ 0x20);
  writeText(model(), "the model in place");
  server->setReply({.body = flipped});
  EXPECT_EQ(toJsJson(download()), R"({"ok":true,"received":600000,"error":""})");
  EXPECT_EQ(service->modelCommit(body.size()).error(), "model download corrupted");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(readText(model()), "the model in place");
}

TEST_F(ModelDownload, OnlyThePartFileThisServiceStreamedIsCommitted) {
  server->setReply({.body = body});
  download();
  writeText(folder / "copy", body);  // the right bytes, but a file no download of this run wrote
  // The rename puts a different file under the part name with the same size and bytes, so the
  // refusal cannot come from its content.
  fs::rename(folder / "copy", part());
  EXPECT_EQ(service->modelCommit(body.size()).error(), "model download corrupted");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(model()));

  // The new service has streamed nothing itself, so even the right bytes under the right name are
  // refused.
  makeService();  // a part file left by an earlier run
  writeText(part(), body);
  EXPECT_EQ(service->modelCommit(body.size()).error(), "model download corrupted");
  EXPECT_FALSE(fs::exists(model()));
}

TEST_F(ModelDownload, CommitChecksTheSizeFirstAndRemovesAWrongPart) {
  std::filesystem::create_directories(part().parent_path());
  { std::ofstream(part()).close(); }
  // Grows the empty file to its full length without the test having to write that many bytes.
  fs::resize_file(part(), 83'994'361);
  // The answer names the sizes, not a corrupted download, which shows that the size is compared
  // before the digest.
  EXPECT_EQ(service->modelCommit(100).error(), "model is 83994361 bytes, expected 100");
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(service->modelCommit(100).error(), "No such file or directory");
}

TEST_F(ModelDownload, ASecondRequestIsBusyUntilTheFirstHasFinished) {
  // Holding the reply keeps the first transfer open, so the second request surely falls within it.
  server->setReply({.body = body, .holdUntilReleased = true});
  ASSERT_TRUE(service->modelDownload("https://localhost/m.bin", body.size()).ok());
  EXPECT_EQ(service->modelDownload("https://localhost/m.bin", body.size()).error(), "busy");
  server->release();
  // Waiting here lets download() below count this event as an old one; otherwise the first
  // transfer's end could pass for the second's.
  ASSERT_TRUE(events.waitFor("stems-model-finished"));
  server->setReply({.body = body});
  EXPECT_EQ(download()["ok"], true);
}

// A server that accepts the request and then sends nothing, before or after its head, ends the
// download with a code once the transfer has stalled, and the next download is no longer busy.
TEST_F(ModelDownload, AStalledServerEndsTheDownloadAndFreesIt) {
  // One second keeps the two stalls short; the limit has to be set before the service is built.
  settings.stallLimitSec = 1;
  makeService();
  struct Case {
    Reply reply;
    std::string error;
  };
  // The word before the number tells how far the transfer got: net_response when no head arrived,
  // net_read when the head came but no body.
  const Case cases[] = {
      {{.body = body, .holdUntilReleased = true}, "net_response 28"},
      {{.body = body, .stallAfterHeaders = true}, "net_read 28"},
  };
  for (const auto& c : cases) {
    server->setReply(c.reply);
    EXPECT_EQ(toJsJson(download()), R"({"ok":false,"received":0,"error":")" + c.error + "\"}");
    EXPECT_FALSE(fs::exists(part()));
    // The plain reply is in place before the held one is let go, so the next download gets the
    // whole body.
    server->setReply({.body = body});
    server->release();
    EXPECT_EQ(download()["ok"], true);
  }
}

TEST_F(ModelDownload, ACertificateNotSignedByATrustedAuthorityIsRefused) {
  settings.caFile.clear();  // the system's store does not know the test authority
  makeService();
  server->setReply({.body = body});
  std::string error = download()["error"];
  EXPECT_EQ(error, "net_connect 60");
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(ModelDownload, ProgressIsSentAtMostEveryHundredMilliseconds) {
  // At 40 ms a reading, three steps make 120 ms and pass the 100 ms limit, whereas the fixture's
  // clock stands still and would bring no progress at all.
  SteppingClock stepping(40);
  settings.clock = &stepping;
  makeService();
  // The larger body gives the transfer enough pieces for at least two progress events.
  body.resize(4'000'000);
  settings.modelSha256 = sha256Hex(body);
  server->setReply({.body = body});
  EXPECT_EQ(download("m.bin", body.size())["ok"], true);
  auto progress = events.named("stems-model-progress");
  ASSERT_GE(progress.size(), 2u);
  std::uint64_t last = 0;
  for (auto& e : progress) {
    EXPECT_EQ(e.payload["total"], body.size());
    // Each event must report more than the one before, starting above 0. The last may stay below
    // the total, since the end has its own event.
    EXPECT_GT(e.payload["received"].get<std::uint64_t>(), last);
    last = e.payload["received"];
  }
  EXPECT_LE(last, body.size());
}

}  // namespace
}  // namespace tq::stems
