// Files becoming backings: refused formats write nothing, names are made safe, a video made by the
// ffmpeg tool gives a WAV of its sound with the video copied beside it, a take of ours (Opus in
// WebM, here written by ffmpeg) is a backing like any other, an undecodable copy is removed, and a
// backing file is deleted only as a regular file under the backings folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {

QString localFile(const std::filesystem::path& dir, const QString& name, const QByteArray& bytes) {
  const QString path = QString::fromStdString((dir / name.toStdString()).string());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

// Makes the callback import look synchronous: the answer lands in `out`, and the event loop is
// pumped until it is there. The third dependency hands a video's path to the rig's renderer, the
// only part an audio import never needs. With no answer the caller gets a default ImportResult.
ImportResult importNow(StudioRig& rig, const QString& uri, const QString& name, bool* extracting = nullptr) {
  std::optional<ImportResult> out;
  ImportDeps deps{&rig.files, &rig.db.clock, [&rig](const std::string& v, std::function<void(std::optional<std::string>)> done) {
                    rig.renders->extractAudioFromVideo(v, std::move(done));
                  }};
  // The fourth argument is the hook for the start of sound extraction. It touches the flag only
  // when the caller passed one, so audio tests can leave it out.
  importBackingFromUri(deps, uri, name, [extracting] { if (extracting) *extracting = true; }, [&](ImportResult r) { out = r; });
  rig.pumpUntil([&] { return out.has_value(); });
  return out.value_or(ImportResult{});
}

// True only when the command exits with 0, so a machine without ffmpeg fails the ASSERT at the
// call and not some later check. `-nostdin` keeps the tool from reading the test's own input, and
// `-y` from asking before it overwrites.
bool ffmpeg(const std::string& args, const std::filesystem::path& out) {
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

TEST(BackingImport, RefusesBeforeWritingAndNamesOnlyWhatItRefused) {
  StudioRig rig;
  const QString ogg = localFile(rig.db.dir, "song.OGG", "OggS");
  const ImportResult r = importNow(rig, "file://" + ogg, "song.OGG");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, ImportFailure::unsupported);
  // The file is "song.OGG": the extension is lowered before it is compared and reported, so
  // capitals do not get a refused format through.
  EXPECT_EQ(r.ext, "ogg");
  EXPECT_TRUE(rig.files.listDirectory(kBackingsFolder).isEmpty());
  EXPECT_EQ(unsupportedFormatText(), QString::fromUtf8("That audio format isn\u2019t supported here. Use WAV, AIFF, MP3, M4A/AAC or "
                                                       "ALAC \u2014 not OGG, Opus or FLAC."));
  // "webm" has to stay accepted although the text above turns Opus away: the studio's own takes
  // are Opus in WebM, and the refusal goes by extension, not by codec.
  for (const char* taken : {"flac", "webm", "wav", "mp3", "m4a"}) EXPECT_FALSE(isRefusedAudioExtension(taken)) << taken;
  // Without a dot the whole name, lowered, counts as the extension. "readme" is on no refused
  // list, which is why such a file is imported as audio.
  EXPECT_EQ(importExtension("README"), "readme");
}

TEST(BackingImport, StoresAudioUnderTheTimeAndASafeName) {
  StudioRig rig;
  const QString src = localFile(rig.db.dir, "My take (live).m4a", "bytes of a song");
  const ImportResult r = importNow(rig, "file://" + src, "My take (live).m4a");
  ASSERT_TRUE(r.ok);
  // The stamp is read from the test clock after the import, so this holds only while nothing
  // advances that clock. In the name each run of unsafe characters becomes one underscore: the
  // space and bracket in "take (live" give a single "_", and the closing bracket gives the one
  // before ".m4a". The shown name, checked next, keeps its spelling.
  EXPECT_EQ(r.fileName, QString::number(rig.db.clock.nowMs()) + "_My_take_live_.m4a");
  EXPECT_EQ(r.name, "My take (live).m4a");
  EXPECT_EQ(rig.files.readAsBytes(r.uri).value(), "bytes of a song");
  EXPECT_FALSE(r.videoUri.has_value());
  // A name without a dot is audio: copied as it is.
  const QString bare = localFile(rig.db.dir, "README", "x");
  EXPECT_TRUE(importNow(rig, bare, "README").ok);
}

TEST(BackingImport, AVideoGivesAWavOfItsSoundAndACopyOfItself) {
  StudioRig rig;
  const auto mov = rig.db.dir / "clip.mov";
  // One second of a small test picture with a 440 Hz tone: short enough to render quickly, with a
  // real sound track to pull out.
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                     "-c:v mpeg4 -c:a aac -shortest",
                     mov));
  bool extracting = false;
  const ImportResult r = importNow(rig, "file://" + QString::fromStdString(mov.string()), "clip.mov", &extracting);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(extracting);
  EXPECT_EQ(r.name, "clip.wav");
  EXPECT_TRUE(r.fileName.endsWith("_clip.wav"));
  ASSERT_TRUE(r.videoUri.has_value());
  EXPECT_TRUE(r.videoUri->endsWith("_clip.mov"));
  // Equal sizes show that the video was copied whole beside the WAV, not cut short or encoded
  // again.
  EXPECT_EQ(rig.files.readAsBytes(*r.videoUri).value().size(), static_cast<qsizetype>(std::filesystem::file_size(mov)));
  const QByteArray wav = rig.files.readAsBytes(r.uri).value();
  EXPECT_TRUE(wav.startsWith("RIFF"));
  // The studio plays its sound.
  rig.studio->loadBacking(r.uri, r.name);
  rig.settle();
  // The tolerance is wider than for the Opus take below: AAC codes sound in frames of 1024
  // samples, and 48000 samples do not fill a whole number of them.
  EXPECT_NEAR(rig.studio->durationSec(), 1, 0.1);
}

TEST(BackingImport, ATakeOfOursIsABackingAndTheStudioOpensIt) {
  StudioRig rig;
  const auto webm = rig.db.dir / "take-1.webm";
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:a libopus", webm));
  // Two optionals for two questions: the outer one says whether the import has answered, the inner
  // one whether it made a backing. Waiting on the outer alone lets a failed import end the wait
  // and fail at the ASSERT.
  std::optional<std::optional<QString>> id;
  rig.studio->importForRouter("file://" + QString::fromStdString(webm.string()), "take-1.webm", [&](std::optional<QString> made) { id = made; });
  rig.pumpUntil([&] { return id.has_value(); });
  ASSERT_TRUE(id && *id);
  const Json row = rig.db.row("SELECT * FROM backings WHERE id = ?", {id->value().toStdString()});
  EXPECT_EQ(row["name"], "take-1.webm");
  rig.studio->enterRoute({{"backingId", **id}});
  rig.settle();
  EXPECT_EQ(rig.studio->backingKey(), **id);
  EXPECT_NEAR(rig.studio->durationSec(), 1, 0.05);
}

TEST(BackingImport, AnUndecodableCopyIsRemovedAndTold) {
  // Declared before the rig, so it outlives the probe callback that holds a reference to it.
  bool probed = false;
  StudioRig rig([&](StudioDeps& d) {
    d.probeDecodable = [&probed](const QString&, std::function<void(bool)> done) {
      probed = true;
      done(false);
    };
  });
  const QString src = localFile(rig.db.dir, "noise.mp3", "this is not an mp3");
  rig.studio->importFile(QUrl::fromLocalFile(src));
  // A failed import gives no backing to wait for, so the alert serves as the sign that it has
  // finished, clean-up included.
  rig.pumpUntil([&] { return !rig.alerts.empty(); });
  EXPECT_TRUE(probed);
  ASSERT_EQ(rig.alerts.size(), 1u);
  EXPECT_EQ(rig.alerts[0].second, QString::fromUtf8(kLoadFailedText));
  // Both halves must be gone: a file left here would have no row, and a row left in the table
  // would name a deleted file.
  EXPECT_TRUE(rig.files.listDirectory(kBackingsFolder).isEmpty());
  EXPECT_EQ(rig.db.row("SELECT COUNT(*) AS n FROM backings")["n"], 0);
}

TEST(BackingImport, DeletesOnlyRegularFilesUnderTheBackingsFolder) {
  StudioRig rig;
  (void)rig.files.makeDirectory("opfs://Documents/backings/sub/");
  (void)rig.files.writeAsBytes("opfs://Documents/keep.wav", "k");
  (void)rig.files.writeAsBytes("opfs://Documents/backings/a.wav", "a");
  // Four of the five must be left alone: a file outside the folder, the same file reached through
  // "..", a subfolder, and the backings folder itself. Only a.wav is a regular file inside it. The
  // ".." path begins with the right folder, so comparing prefixes alone would delete keep.wav.
  for (const char* uri : {"opfs://Documents/keep.wav", "opfs://Documents/backings/../keep.wav", "opfs://Documents/backings/sub",
                          "opfs://Documents/backings/", "opfs://Documents/backings/a.wav"})
    deleteBackingFile(rig.files, uri);
  EXPECT_TRUE(rig.files.getInfo("opfs://Documents/keep.wav").exists);
  EXPECT_TRUE(rig.files.getInfo("opfs://Documents/backings/sub").exists);
  EXPECT_FALSE(rig.files.getInfo("opfs://Documents/backings/a.wav").exists);
}

// The copy runs where the import's background puts it, never inside the call that starts it, and
// tells its progress up to the whole.
TEST(BackingImport, TheCopyRunsOnTheBackgroundWithProgress) {
  StudioRig rig;
  const QByteArray song = StudioRig::sineWav(12.0);  // about 4 MB: several chunks
  const QString local = localFile(rig.db.dir, "long.wav", song);
  // Each job is held as its two halves, the work and the answer, and neither runs until the test
  // calls it. That makes it possible to look at the state between them.
  std::vector<std::pair<std::function<Json()>, std::function<void(Json)>>> jobs;
  std::vector<double> progress;
  ImportDeps deps{&rig.files, &rig.db.clock, {}};
  deps.background = [&](std::function<Json()> work, std::function<void(Json)> answer) { jobs.emplace_back(std::move(work), std::move(answer)); };
  deps.onProgress = [&](double f) { progress.push_back(f); };
  std::optional<ImportResult> out;
  importBackingFromUri(deps, "file://" + local, "long.wav", {}, [&](ImportResult r) { out = r; });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(out.has_value()) << "the call itself copies nothing";
  EXPECT_TRUE(rig.files.listDirectory(kBackingsFolder).isEmpty());
  const Json answer = jobs[0].first();
  rig.pumpFor(50);  // progress is posted to the main thread
  // The answer is delivered after the pump, so the posted progress has already arrived when the
  // result is checked.
  jobs[0].second(answer);
  ASSERT_TRUE(out && out->ok);
  EXPECT_EQ(rig.files.readAsBytes(out->uri).value(), song);
  EXPECT_EQ(rig.files.listDirectory(kBackingsFolder), QStringList{out->fileName}) << "no partial file left";
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The last report must be exactly 1, or a progress bar fed by it would stop short of its end.
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// A full disk is told as one, and the copy cut off by it leaves nothing under the backing's name.
TEST(BackingImport, AFullDiskIsToldAsSuch) {
  // /dev/zero never runs out and /dev/full refuses each write with "no space left", so the copy
  // can end only through the write error, and no real disk has to be filled.
  const int in = ::open("/dev/zero", O_RDONLY);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(full, 0);
  EXPECT_EQ(copyBetween(in, full, 1 << 20), CopyOutcome::diskFull);
  ::close(in);
  ::close(full);
  const QString text = importFailureText(ImportFailure::diskFull);
  EXPECT_TRUE(text.contains("the disk is full")) << text.toStdString();
  EXPECT_EQ(importFailureText(ImportFailure::error), QString::fromUtf8(kImportFailedText));
}
