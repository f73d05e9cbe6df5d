// Pending recordings and their recovery at start, on a private file system in a temporary folder
// with real encoded takes: saved takes lose their side files, a crashed take is rebuilt from its
// partial files with its context, orphans are adopted by the rules, duplicates give one record, and
// a take that does not decode keeps its only copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include "decoder/decoder.h"
#include "foundation/app_files.h"
#include "recording/opus_webm.h"
#include "db/database.h"
#include "db/repository.h"
#include "db_testing/fake_timer_source.h"
#include "recording/pending.h"
#include "recording/recovery.h"
#include "recording/take_files.h"
#include "signals.h"
#include "webview/private_files.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"

using namespace tq;
using namespace tq::recording;

namespace {

// Slices of a mono 440 Hz take, one every three seconds.
std::vector<Bytes> takeSlices(double seconds) {
  // A length of 7.5 s is 360000 frames, pushed as 144000, 144000 and 72000, which gives three
  // slices; any length up to 3 s gives one.
  auto enc = OpusWebmEncoder::create({48000, 1, 64000});
  const auto input = recording::testing::tones({440}, static_cast<std::size_t>(seconds * 48000), 48000);
  std::vector<Bytes> slices;
  for (std::size_t at = 0; at < input.size(); at += 48000 * 3) {
    const std::size_t n = std::min<std::size_t>(48000 * 3, input.size() - at);
    EXPECT_TRUE((*enc)->push(input.data() + at, n).ok());
    // The last block is not cut here: finish must run first, so that what the encoder still holds
    // lands in the last slice.
    if (at + n < input.size()) slices.push_back((*enc)->cut());
  }
  EXPECT_TRUE((*enc)->finish().ok());
  slices.push_back((*enc)->cut());
  return slices;
}

// Joins the first `count` slices, as a partial file cut off at that point would hold them. `count`
// must not exceed the number of slices.
QByteArray joined(const std::vector<Bytes>& slices, std::size_t count) {
  QByteArray out;
  for (std::size_t k = 0; k < count; ++k) out.append(reinterpret_cast<const char*>(slices[k].data()), static_cast<qsizetype>(slices[k].size()));
  return out;
}

// A private file system with one PendingRecordings on it, plus hooks that stand in for the
// database. Member order matters: root refers into dir, files uses fs, and pending uses files and
// clock. The hooks capture `this`, so a Rig must stay where it was built.
struct Rig {
  test_support::TempDir dir{"pending"};
  const std::filesystem::path& root = dir.path();
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  test_support::FakeClock clock{1'770'000'000'000};
  PendingRecordings pending{files, clock};
  // Paths that database rows are said to point at; a test adds to it before recovery to make a
  // take count as saved.
  QStringList known;
  std::vector<db::NewRecording> logged;
  RecoveryHooks hooks;

  Rig() {
    hooks.knownPaths = [this] { return known; };
    hooks.logTake = [this](const db::NewRecording& r) { logged.push_back(r); };
    // Gives no length both for data that fails to decode and for data that decodes to zero frames,
    // so an empty result never passes as a take.
    hooks.decodeDurationSec = [](const QByteArray& b) -> std::optional<double> {
      auto d = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())}, 0);
      if (!d || d->frames() == 0) return std::nullopt;
      return static_cast<double>(d->frames()) / d->sampleRate;
    };
    // Goes through hooks.decodeDurationSec at the time of the call, so a test that replaces that
    // hook changes this one as well.
    hooks.probeDurationSec = [this](const QString& uri) -> std::optional<double> {
      auto bytes = files.readAsBytes(uri);
      if (!bytes) return std::nullopt;
      return hooks.decodeDurationSec(*bytes);
    };
  }
  bool exists(const QString& uri) const { return files.getInfo(uri).exists; }
  // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
  // calling test.
  void put(const QString& uri, const QByteArray& bytes) { ASSERT_TRUE(files.writeAsBytes(uri, bytes).ok()); }
  void putText(const QString& uri, const std::string& text) { put(uri, QByteArray::fromStdString(text)); }
  // A take cut off after `slices` slices: side file, partial data and its index.
  QString crashedTake(std::int64_t ms, const Json& context, const std::vector<Bytes>& all, std::size_t slices) {
    // The name and the clock get the same time, as they would when a take really starts.
    const QString p = startPathFor(ms);
    clock.setNow(ms);
    // Nothing ends the take, so it stays active in `pending`. Tests therefore recover through a
    // second PendingRecordings, which plays the next run.
    EXPECT_TRUE(pending.begin(p, context).ok());
    put(p + ".partial", joined(all, slices));
    Json sizes = Json::array();
    // The index lists the byte size of each slice in order, and the sizes must add up to the data
    // written above for the cuts to fall on slice boundaries.
    for (std::size_t k = 0; k < slices; ++k) sizes.push_back(all[k].size());
    putText(p + ".partial.json", toJsJson(Json{{"mime", "audio/webm;codecs=opus"}, {"chunkSizes", sizes}}));
    return p;
  }
  // Covers the side file, the state kept beside it and both partial files, so a false result means
  // that nothing of the take's bookkeeping is left.
  bool anyFileOf(const QString& p) const {
    for (const char* s : {kPendingSuffix, kPendingStateSuffix, ".partial", ".partial.json"})
      if (exists(p + s)) return true;
    return false;
  }
};

}  // namespace

TEST(PendingRecordings, RebuildsACrashedTakeFromItsLastDecodableSliceWithItsContext) {
  Rig rig;
  const auto slices = takeSlices(7.5);
  ASSERT_EQ(slices.size(), 3u);
  const Json context{{"pieceId", "p1"}, {"sessionId", "s1"}, {"bpm", 96}, {"withClick", true}, {"accompaniment", "click"}};
  // Only two of the three slices reached the disk, so the rebuilt take lasts 2 × 3 = 6 s, not 7.5
  // s.
  const QString p = rig.crashedTake(1'770'000'123'456, context, slices, 2);
  // Adds to the context given at the start without replacing it: the checks below find both the
  // first fields, such as bpm 96, and these two.
  rig.pending.updateContext(p, Json{{"takeKind", "overdub"}, {"takeOffsetSec", 1.25}});
  // A new run: nothing is active.
  PendingRecordings nextRun(rig.files, rig.clock);
  EXPECT_EQ(nextRun.recover(rig.hooks), 1);
  ASSERT_EQ(rig.logged.size(), 1u);
  const auto& take = rig.logged[0];
  EXPECT_EQ(take.filePath, "opfs://Documents/recordings/take-1770000123456.webm");
  EXPECT_NEAR(take.durationSec, 6.0, 0.03);
  EXPECT_EQ(take.takeName, QString("Recovered recording · ") + enUsDateTime(1'770'000'123'456));
  EXPECT_EQ(take.pieceId, "p1");
  EXPECT_EQ(take.sessionId, "s1");
  EXPECT_EQ(take.bpm, 96);
  EXPECT_EQ(take.withClick, true);
  EXPECT_EQ(take.takeKind, "overdub");
  EXPECT_EQ(take.takeOffsetSec, 1.25);
  EXPECT_TRUE(rig.exists(take.filePath));
  // Once the take is logged its side files must be gone, or a later start would come upon them
  // again.
  EXPECT_FALSE(rig.anyFileOf(p));
}

TEST(PendingRecordings, CutsAtTheLongestPrefixThatDecodes) {
  Rig rig;
  const auto slices = takeSlices(7.5);
  const QString p = rig.crashedTake(1'770'000'000'001, Json{{"takeName", "Scales"}}, slices, 2);
  // A torn write: the index lists a third slice the data holds only as garbage.
  QByteArray data = joined(slices, 2);
  // The garbage is exactly as long as the third slice, so the index adds up and sizes alone cannot
  // reveal the damage; only decoding can.
  const QByteArray garbage(static_cast<qsizetype>(slices[2].size()), '\x07');
  rig.put(p + ".partial", data + garbage);
  rig.putText(p + ".partial.json", toJsJson(Json{{"mime", "audio/webm"}, {"chunkSizes", {slices[0].size(), slices[1].size(), slices[2].size()}}}));
  PendingRecordings nextRun(rig.files, rig.clock);
  ASSERT_EQ(nextRun.recover(rig.hooks), 1);
  EXPECT_EQ(rig.logged[0].takeName, "Scales");
  // Both good slices must survive, about 6 s; falling back to the first alone would give about 3
  // s.
  EXPECT_GE(rig.logged[0].durationSec, 5.9);
  auto written = rig.files.readAsBytes(rig.logged[0].filePath);
  ASSERT_TRUE(written.ok());
  const Bytes slicesOnly(data.begin(), data.end());
  const Bytes finished = finishedTake(slicesOnly);
  const QByteArray finishedBytes(reinterpret_cast<const char*>(finished.data()), static_cast<qsizetype>(finished.size()));
  // Two results are right, depending on how the decoder treats trailing garbage: the two good
  // slices, finished, or, if the full data still decodes, all of it unchanged.
  EXPECT_TRUE(*written == finishedBytes || *written == data + garbage);
}

TEST(PendingRecordings, APartialFileWithoutItsIndexIsOneWebmCut) {
  Rig rig;
  const auto slices = takeSlices(4);
  // Four seconds make two slices, 144000 and 48000 frames, and both are on disk, so the data is a
  // complete take.
  const QString p = rig.crashedTake(1'770'000'000'002, Json::object(), slices, 2);
  // Without the index neither the slice sizes nor the type is known, so the whole file is tried as
  // a single WebM piece and keeps its full 4 s.
  ASSERT_TRUE(rig.files.deleteAsync(p + ".partial.json").ok());
  PendingRecordings nextRun(rig.files, rig.clock);
  ASSERT_EQ(nextRun.recover(rig.hooks), 1);
  EXPECT_TRUE(rig.logged[0].filePath.endsWith("take-1770000000002.webm"));
  EXPECT_NEAR(rig.logged[0].durationSec, 4.0, 0.03);
}

TEST(PendingRecordings, KeepsTheOnlyCopyWhenNothingDecodes) {
  // Covers data that no decoder can read and a run that has no decoder at all; in neither case may
  // recovery treat the data as worthless.
  for (bool withDecoder : {true, false}) {
    SCOPED_TRACE(withDecoder);
    Rig rig;
    const QString p = startPathFor(1'770'000'000'003);
    ASSERT_TRUE(rig.pending.begin(p).ok());
    rig.put(p + ".partial", QByteArray(5000, 'x'));
    if (!withDecoder) rig.hooks.decodeDurationSec = nullptr;
    PendingRecordings nextRun(rig.files, rig.clock);
    EXPECT_EQ(nextRun.recover(rig.hooks), 0);
    // The partial file is the sole copy of the sound, and the side file is what leads to it, so
    // both must outlast the failed attempt.
    EXPECT_TRUE(rig.exists(p + ".partial"));
    EXPECT_TRUE(rig.exists(p + kPendingSuffix));
  }
}

TEST(PendingRecordings, ASavedTakeLosesItsSideFilesAndAnEmptyOneIsDropped) {
  Rig rig;
  const QString saved = startPathFor(1'770'000'000'004);
  ASSERT_TRUE(rig.pending.begin(saved).ok());
  rig.known << saved;  // its row points at the start path
  // This take has a side file but no sound, neither partial data nor a finished file, so there is
  // nothing to lose by dropping it.
  const QString empty = startPathFor(1'770'000'000'005);
  ASSERT_TRUE(rig.pending.begin(empty).ok());
  PendingRecordings nextRun(rig.files, rig.clock);
  EXPECT_EQ(nextRun.recover(rig.hooks), 0);
  EXPECT_FALSE(rig.anyFileOf(saved));
  EXPECT_FALSE(rig.anyFileOf(empty));
  EXPECT_TRUE(rig.logged.empty());
}

TEST(PendingRecordings, LeavesTakesThisRunIsRecording) {
  Rig rig;
  const auto slices = takeSlices(4);
  const QString p = rig.crashedTake(1'770'000'000'006, Json::object(), slices, 1);
  // Recovery runs on the same object that began the take, so the take is active there and is
  // skipped, although its files look just like those of a crash.
  EXPECT_EQ(rig.pending.recover(rig.hooks), 0);
  EXPECT_TRUE(rig.exists(p + ".partial"));
  // Discarding removes the files and also ends the active state, which the last check confirms.
  rig.pending.discard(p);
  EXPECT_FALSE(rig.anyFileOf(p));
  EXPECT_FALSE(rig.pending.isActive(p));
}

TEST(PendingRecordings, AdoptsOrphanTakeFilesByTheirName) {
  Rig rig;
  const QByteArray take = joined(takeSlices(2), 1);
  // The refused names each break one rule: 12 digits where the adopted name has 13, another
  // prefix, another extension, and a path that a row already holds.
  struct Case {
    const char* name;
    bool adopted;
  } cases[] = {
      {"take-1770000000100.webm", true},  {"take-177000000010.webm", false}, {"trim_1770000000101.webm", false},
      {"take-1770000000102.mp3", false},  {"take-1770000000103.webm", false},  // a deleted row points at it
  };
  for (const auto& c : cases) rig.put(QString(kRecordingsFolder) + c.name, take);
  rig.known << "file:///data/Documents/recordings/take-1770000000103.webm";
  PendingRecordings nextRun(rig.files, rig.clock);
  EXPECT_EQ(nextRun.recover(rig.hooks), 1);
  ASSERT_EQ(rig.logged.size(), 1u);
  EXPECT_EQ(rig.logged[0].filePath, QString(kRecordingsFolder) + "take-1770000000100.webm");
  EXPECT_EQ(rig.logged[0].takeName, QString("Recovered recording · ") + enUsDateTime(1'770'000'000'100));
  // An orphan has no context to read, so its tempo is 0 and its name comes from the time in the
  // file name.
  EXPECT_EQ(rig.logged[0].bpm, 0);
  // Refused files are left in place, not deleted, and neither group may end with a side file.
  for (const auto& c : cases) {
    const QString uri = QString(kRecordingsFolder) + c.name;
    EXPECT_TRUE(rig.exists(uri)) << c.name;
    EXPECT_FALSE(rig.exists(uri + kPendingSuffix)) << c.name;
  }
}

TEST(PendingRecordings, TwoSideFilesOfOneFileGiveOneRecord) {
  Rig rig;
  // Both side files below point at this one file, whose own name also fits the orphan rule, so it
  // can be reached in three ways and must still be logged once.
  const QString file = QString(kRecordingsFolder) + "take-1770000000200.webm";
  rig.put(file, joined(takeSlices(2), 1));
  for (const char* side : {"take-1770000000201.wav", "take-1770000000202.wav"})
    rig.putText(QString(kRecordingsFolder) + side + kPendingSuffix,
                toJsJson(Json{{"uri", file.toStdString()}, {"startedAt", 1770000000200}, {"context", Json::object()}}));
  PendingRecordings nextRun(rig.files, rig.clock);
  EXPECT_EQ(nextRun.recover(rig.hooks), 1);
  EXPECT_EQ(rig.logged.size(), 1u);
  // The second side file gives no record of its own but is removed as well, so it does not come up
  // at the next start.
  EXPECT_FALSE(rig.exists(QString(kRecordingsFolder) + "take-1770000000201.wav" + kPendingSuffix));
  EXPECT_FALSE(rig.exists(QString(kRecordingsFolder) + "take-1770000000202.wav" + kPendingSuffix));
}

TEST(PendingRecordings, AnExistingFileThatDoesNotDecodeKeepsItsSideFile) {
  Rig rig;
  const QString file = QString(kRecordingsFolder) + "take-1770000000300.webm";
  // No side file is written here. The one expected below is made by recovery itself when it takes
  // up the orphan, and it stays because the file does not decode.
  rig.put(file, QByteArray(300, 'z'));
  PendingRecordings nextRun(rig.files, rig.clock);
  EXPECT_EQ(nextRun.recover(rig.hooks), 0);
  EXPECT_TRUE(rig.exists(file + kPendingSuffix));
  EXPECT_TRUE(rig.exists(file));
}

namespace {

// Answers the database's request for the writer lock: `unavailable` as if another window held it,
// or a default answer, with which this window may write.
struct WriterLockTaken final : db::WriterLock {
  bool elsewhere = false;
  db::LockAnswer tryAcquire() override {
    return elsewhere ? db::LockAnswer{db::LockAnswer::Kind::unavailable, {}} : db::LockAnswer{};
  }
};

}  // namespace

// A second window on the same data folder finds another's take running: only the window that holds
// the database's writer lock recovers, so the live take's files stay untouched.
TEST(PendingRecordings, OnlyTheWindowHoldingTheWriterLockRecovers) {
  const auto all = takeSlices(7);
  // The two rounds differ only in who holds the lock, so any difference in the result comes from
  // it.
  for (bool elsewhere : {true, false}) {
    Rig rig;
    const QString p = rig.crashedTake(1'770'000'100'000, Json{{"takeName", "Live"}}, all, 2);
    PendingRecordings secondWindow(rig.files, rig.clock);  // the take is not active in it
    test_support::TempDir images("pending-images");
    db::FileImageStore store(images.path());
    db::testing::FakeTimerSource timers(rig.clock);
    WriterLockTaken lock;
    lock.elsewhere = elsewhere;
    db::DatabaseDeps deps;
    deps.store = &store;
    deps.timers = &timers;
    deps.lock = &lock;
    deps.clock = &rig.clock;
    deps.backgroundSaves = false;
    deps.log = [](db::LogLevel, const std::string&) {};
    db::Database database(deps);
    // The database is loaded before recovery is asked for, because the lock's answer and the known
    // rows come from it.
    ASSERT_TRUE(database.preloadWebDb().ok());
    db::Repository repo(database);
    const int recovered = recoverPendingRecordings(secondWindow, &database, &repo);
    const auto rows = database.getAllSync("SELECT take_name FROM recordings");
    if (elsewhere) {
      EXPECT_EQ(recovered, 0);
      EXPECT_TRUE(rows.empty());
      // To the window that is recording, these are live files: removing them here would destroy a
      // take still in progress.
      for (const char* suffix : {kPendingSuffix, ".partial", ".partial.json"}) EXPECT_TRUE(rig.exists(p + suffix)) << suffix;
      // No rebuilt copy may appear either, since it would hold only the part recorded so far.
      EXPECT_FALSE(rig.exists(withExtension(p, "webm")));
    } else {
      EXPECT_EQ(recovered, 1);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0]["take_name"], "Live");
    }
  }
}

// The two functions differ for audio/opus alone among these cases: a new take gets webm, a
// recovered one ogg. Parameters such as ";codecs=opus" do not change the answer, and an empty type
// falls back to webm.
TEST(TakeFiles, ExtensionsFollowTheMimeType) {
  struct Case {
    const char* mime;
    const char* take;
    const char* recovered;
  } cases[] = {{"audio/webm;codecs=opus", "webm", "webm"}, {"audio/mp4", "m4a", "m4a"}, {"audio/aac", "m4a", "m4a"},
               {"audio/ogg", "ogg", "ogg"},  {"audio/opus", "webm", "ogg"}, {"audio/wav", "wav", "wav"},
               {"", "webm", "webm"}};
  for (const auto& c : cases) {
    EXPECT_EQ(takeExtensionForMime(c.mime), c.take) << c.mime;
    EXPECT_EQ(recoveredExtensionForMime(c.mime), c.recovered) << c.mime;
  }
  EXPECT_EQ(normaliseTakePath("file:///home/u/Documents/recordings/a.webm"), "opfs://Documents/recordings/a.webm");
  EXPECT_EQ(withExtension("opfs://Documents/recordings/take-1.wav", "webm"), "opfs://Documents/recordings/take-1.webm");
}
