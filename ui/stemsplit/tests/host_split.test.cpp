// Splits over the real host: the command table, the stems service and the separation program, real
// or a script of the test's own where a failure or an odd answer is the point.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>

#include "decoder/decoder.h"
#include "stemsplit_testing/host_rig.h"
#include "stemsplit/error_texts.h"

namespace tq::stemsplit::testing {
namespace {

namespace fs = std::filesystem;

const QString kSong = QStringLiteral("opfs://Documents/songs/tone.mp3");

// A failure and a cancel both leave song empty; the tests tell them apart by the job's error,
// which a cancel doesn't set.
struct Outcome {
  bool done = false;
  std::optional<StemSong> song;
};

// Coroutines here are plain functions: a lambda's captures would die with the lambda before the
// coroutine resumes, and no temporary with a destructor stands in an await (GCC 12 may destroy it twice).
QCoro::Task<> runJob(StemJobStore& job, Outcome& out, QString uri, std::optional<QString> key, double seconds) {
  const QString name = QStringLiteral("Tone");
  auto song = co_await job.start(uri, name, key, seconds);
  // The song is moved in before done is set, since the test looks at it as soon as done is true.
  out.song = std::move(song);
  out.done = true;
}

// The song is a by-value parameter, so the coroutine owns it for as long as the library works on
// it.
QCoro::Task<> addSongTo(StemLibrary& library, StemSong song, bool& done) {
  co_await library.addSong(song);
  done = true;
}

// Goes to the splitter directly, past the job store, so that a test sees the failed Result itself
// and not the store's error text.
QCoro::Task<> splitWith(SongSplitter& splitter, QString uri, std::optional<Result<StemSong>>& out, bool& done) {
  const QString name = QStringLiteral("Tone");
  const std::optional<QString> key;
  const StemSeparation::OnProgress silent;
  auto result = co_await splitter.separateSong(uri, name, key, silent);
  out.emplace(std::move(result));
  done = true;
}

std::vector<std::string> names(const std::vector<Sent>& sent) {
  std::vector<std::string> out;
  for (const auto& s : sent) out.push_back(s.name);
  return out;
}

// Parsing is told not to throw: broken text gives a discarded value and a missing key gives null.
// Neither is an array, so the caller's assertions fail cleanly.
Json storedSongs(HostRig& rig) {
  auto text = rig.storage->get(QString::fromLatin1(kStemSongsKey));
  return text ? Json::parse(text->toStdString(), nullptr, false) : Json();
}

bool trackedEvent(const HostRig& rig, const std::string& name) {
  for (const auto& [event, props] : rig.tracked)
    if (event == name) return true;
  return false;
}

// Follows one song through the whole chain with the real separator, then checks what is left
// behind: the files, the stored entry, the progress, the commands sent and the tracked events.
TEST(HostSplit, ASongBecomesFourMp3StemsInItsFolderAndOneLibraryEntry) {
  HostRig rig;
  ASSERT_TRUE(writeSong(*rig.files, kSong, 3));
  std::vector<int> progress;
  auto listening = rig.client->bridge().addListener(QStringLiteral("progress"), [&](ProgressRecord r) { progress.push_back(r.done); });
  Outcome out;
  runJob(rig.client->job(), out, kSong, QStringLiteral("rec-1"), 3.0);
  // On a timeout the names of the commands sent so far are printed, which shows how far the job
  // got.
  ASSERT_TRUE(rig.waitFor([&] { return out.done; })) << ::testing::PrintToString(names(rig.host->sent));
  ASSERT_TRUE(out.song) << rig.client->job().error().value_or(QString()).toStdString();

  const StemSong& song = *out.song;
  EXPECT_EQ(song.stems, (QStringList{"drums", "bass", "other", "vocals"}));
  EXPECT_NEAR(song.durationSec, 3.0, 0.05);
  EXPECT_TRUE(song.id.startsWith(QStringLiteral("local-")));
  for (const auto& stem : song.stems) {
    const fs::path file = rig.documents() / "stems" / song.id.toStdString() / (stem.toStdString() + ".mp3");
    ASSERT_TRUE(fs::exists(file)) << file;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto decoded = decoder::decodeAudio(bytes, 0);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    EXPECT_EQ(decoded->channels.size(), 2u);
    EXPECT_EQ(decoded->sourceSampleRate, 44100);
    // The 0.06 s allowed is about 2646 frames, a little over two MP3 frames of 1152, which leaves
    // room for the silence an encoder adds.
    EXPECT_NEAR(static_cast<double>(decoded->frames()) / 44100, 3.0, 0.06) << stem.toStdString();
  }
  // ffprobe, as a user would look at a stem
  const std::string probe = "ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 '" +
                            (rig.documents() / "stems" / song.id.toStdString() / "vocals.mp3").string() + "' 2>/dev/null";
  if (FILE* p = ::popen(probe.c_str(), "r")) {
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    // popen starts a shell, so it succeeds even where ffprobe is not installed; no output then
    // means the check is skipped, not failed.
    if (read) {
      EXPECT_EQ(std::string(line), "mp3,192000\n");
    }
  }

  // Read from storage and not from the library's memory, so this proves the entry would be there
  // after a restart.
  const Json stored = storedSongs(rig);
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["id"], song.id.toStdString());
  EXPECT_EQ(stored[0]["sourceKey"], "rec-1");
  EXPECT_EQ(toJsJson(stored[0]["stems"]), R"(["drums","bass","other","vocals"])");

  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1000);
  // Separation fills progress up to 920 of 1000 and encoding the rest. A value strictly between
  // the two shows that encoding reports on its way and doesn't just jump to the end.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 920 && p < 1000; }))
      << "the encoding's share shows";
  // Waited for, because the job folder may still be on its way out when the job reports its end.
  EXPECT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty(); }));

  // The job's road: old jobs cleared, one upload of the job WAV, listening before the start.
  const auto road = names(rig.host->sent);
  // The list is exact, with one stems_read per stem. The checks below pick commands by position,
  // so a new command in the sequence means changing their indexes too.
  const std::vector<std::string> expected = {"stems_env",   "stems_env",   "stems_remove", "stems_prepare", "stems_write",
                                             "stems_start", "stems_read", "stems_read",   "stems_read",    "stems_read",
                                             "stems_remove"};
  EXPECT_EQ(road, expected);
  const Sent& upload = rig.host->sent[4];
  EXPECT_EQ(upload.rel, "jobs/" + rig.host->sent[3].body["jobId"].get<std::string>() + "/in.wav");
  EXPECT_EQ(upload.append, "0");
  // A 44-byte header plus 3 s at 44100 Hz, which is 132300 frames of two 16-bit samples: 529244
  // bytes. That is below the 8 MiB piece size, hence a single upload with append 0.
  EXPECT_EQ(upload.bytes, 44u + 132300u * 4u);
  // The first removal takes the whole jobs folder, and it comes before stems_prepare, so it can't
  // hit the job being made.
  EXPECT_EQ(rig.host->sent[2].body["rel"], "jobs");

  const auto& job = rig.client->job();
  EXPECT_EQ(job.phase(), QStringLiteral("idle"));
  EXPECT_FALSE(job.error());
  ASSERT_TRUE(job.lastDone());
  EXPECT_EQ(job.lastDone()->id, song.id);
  EXPECT_EQ(job.doneAt(), rig.clock.nowMs());
  ASSERT_EQ(rig.tracked.size(), 2u);
  EXPECT_EQ(rig.tracked[0].first, "stem_split_started");
  // first_run is false because this rig starts with the model installed, unlike the model tests.
  EXPECT_EQ(toJsJson(rig.tracked[0].second), R"({"duration_sec":3,"first_run":false})");
  EXPECT_EQ(rig.tracked[1].first, "stem_split_completed");
  EXPECT_EQ(toJsJson(rig.tracked[1].second), R"({"duration_sec":3,"stems":4})");
  listening.remove();
}

// The source key decides what is replaced: two splits share "a", and the one between them has a
// different key and must survive.
TEST(HostSplit, ASecondSplitOfABackingReplacesItsFirstAndLeavesOthersAlone) {
  HostRig rig;
  ASSERT_TRUE(writeSong(*rig.files, kSong, 1));
  auto split = [&](std::optional<QString> key) {
    Outcome out;
    runJob(rig.client->job(), out, kSong, key, 1);
    EXPECT_TRUE(rig.waitFor([&] { return out.done; }));
    // Time moves on after each split, so no two songs carry the same moment.
    rig.clock.advance(1000);
    return out.song;
  };
  auto first = split(QStringLiteral("a"));
  auto loose = split(QStringLiteral(""));
  auto second = split(QStringLiteral("a"));
  ASSERT_TRUE(first && loose && second);
  const auto& songs = rig.client->library().listSongs();
  ASSERT_EQ(songs.size(), 2u);
  // Newest first: the replacement stands at the front, not in the place of the song it replaced.
  EXPECT_EQ(songs[0].id, second->id);
  EXPECT_EQ(songs[1].id, loose->id);
  // The old song's files go after the new entry is in, so the folder may outlast the split for a
  // moment.
  ASSERT_TRUE(rig.waitFor([&] { return !fs::exists(rig.documents() / "stems" / first->id.toStdString()); }));
  EXPECT_TRUE(fs::exists(rig.documents() / "stems" / loose->id.toStdString() / "drums.mp3"));
  EXPECT_EQ(storedSongs(rig).size(), 2u);
}

TEST(HostSplit, CancelMidwayLeavesNoJobFolderNoSongAndNoError) {
  HostRig rig;
  // Thirty seconds of sound keep the separator busy long enough for the cancel to land in the
  // middle.
  ASSERT_TRUE(writeSong(*rig.files, kSong, 30));
  auto& job = rig.client->job();
  bool asked = false;
  auto listening = rig.client->bridge().addListener(QStringLiteral("progress"), [&](ProgressRecord r) {
    // Waiting for a value above 0 means the separator is really running. The flag limits this to
    // one cancel, as further progress may still arrive.
    if (r.done > 0 && !asked) {
      asked = true;
      job.cancel();
    }
  });
  Outcome out;
  runJob(job, out, kSong, QStringLiteral("rec-1"), 30);
  ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
  // Without this check the test could pass having cancelled nothing.
  EXPECT_TRUE(asked);
  EXPECT_FALSE(out.song);
  EXPECT_FALSE(job.error());
  EXPECT_EQ(job.phase(), QStringLiteral("idle"));
  EXPECT_FALSE(trackedEvent(rig, "stem_split_failed"));
  // The cancel reaches the host once, and no stem is fetched from a job that was given up.
  EXPECT_EQ(rig.host->count("stems_cancel"), 1u);
  EXPECT_EQ(rig.host->count("stems_read"), 0u);
  ASSERT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty(); }));
  EXPECT_TRUE(rig.songFolders().empty());
  EXPECT_TRUE(rig.client->library().listSongs().empty());
  EXPECT_FALSE(rig.client->bridge().busy());
  listening.remove();
}

TEST(HostSplit, CancelBeforeTheSeparationStartsStartsNone) {
  HostRig rig;
  ASSERT_TRUE(writeSong(*rig.files, kSong, 3));
  auto& job = rig.client->job();
  Outcome out;
  runJob(job, out, kSong, std::nullopt, 3);
  // Waits until stems_prepare has been sent, so the cancel falls between making the job and
  // starting the separator.
  ASSERT_TRUE(rig.waitFor([&] { return rig.host->count("stems_prepare") == 1; }));
  job.cancel();
  ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
  EXPECT_FALSE(out.song);
  EXPECT_FALSE(job.error());
  EXPECT_EQ(rig.host->count("stems_start"), 0u);
  // The job was already prepared, so its folder has to be cleared although the separator was never
  // started.
  ASSERT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty(); }));
  EXPECT_TRUE(rig.songFolders().empty());
}

// Scripts stand in for the separator and end in different bad ways; the user must get a text, and
// an earlier song of the same backing must be untouched.
TEST(HostSplit, ASeparatorThatFailsOnItsOwnIsAFailureWithItsText) {
  test_support::TempDir programs("tq-stemsplit-programs");
  struct Case {
    const char* name;
    const char* script;
    QString text;
  };
  const QString generic = stemErrorText(QStringLiteral("inference_failed"));
  // A shell reports a child killed by signal 11 as 128 + 11 = 139, while the second script really
  // dies by the signal. Both have to give the generic text; the third names its cause on stderr
  // and gets the text for it.
  const Case cases[] = {
      {"exit139", "echo 'TQ_PROGRESS 100 1000'; exit 139", generic},
      {"segfault", "echo 'TQ_PROGRESS 100 1000'; kill -SEGV $$", generic},
      {"oom", "echo 'TQ_ERR out_of_memory' >&2; exit 5",
       QStringLiteral("Not enough memory to split this song. Try a shorter one.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig({.separationProgram = writeProgram(programs.path(), c.name, c.script)});
    ASSERT_TRUE(writeSong(*rig.files, kSong, 1));
    // An earlier split of the backing stays when the new one fails.
    StemSong earlier{QStringLiteral("local-old"), QStringLiteral("Tone"), {QStringLiteral("drums")}, 1, 1, QStringLiteral("rec-1"), {}, {}};
    // Gives the earlier song a real file, so that a wrong removal would show on disk and not just
    // in the list.
    ASSERT_TRUE(rig.files->writeAsBytes(stemPath(earlier, QStringLiteral("drums")), "mp3").ok());
    bool added = false;
    addSongTo(rig.client->library(), earlier, added);
    ASSERT_TRUE(rig.waitFor([&] { return added; }));

    Outcome out;
    // The key is the earlier song's own, so a success would have replaced it; that is what makes
    // its survival worth checking.
    runJob(rig.client->job(), out, kSong, QStringLiteral("rec-1"), 1);
    ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
    EXPECT_FALSE(out.song);
    EXPECT_EQ(rig.client->job().error().value_or(QString()), c.text);
    ASSERT_TRUE(trackedEvent(rig, "stem_split_failed"));
    // The failure is the last event tracked, and it carries neither the error text nor a duration.
    EXPECT_EQ(toJsJson(rig.tracked.back().second), R"({"first_run":false})");
    // Both conditions are awaited together: the job folder goes, and so does the failed split's
    // song folder, which leaves one.
    ASSERT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty() && rig.songFolders().size() == 1; }));
    EXPECT_EQ(rig.songFolders(), std::vector<std::string>{"local-old"});
    ASSERT_EQ(rig.client->library().listSongs().size(), 1u);
    EXPECT_EQ(rig.client->library().listSongs()[0].id, earlier.id);
  }
}

TEST(HostSplit, TheStemsReadFollowTheReportedSourceCountAndProgressNeverFalls) {
  test_support::TempDir programs("tq-stemsplit-programs");
  // Every stem is the input again; progress jumps back and reads a total of 0 against 1000.
  const std::string writeAll = "for s in drums bass other vocals guitar piano; do cp \"$2\" \"$3/$s.wav\"; done; ";
  struct Case {
    const char* name;
    std::string script;
    QStringList stems;
  };
  // In these scripts $2 is the input WAV and $3 the output folder. A reported count of 9 is cut to
  // the six stems that have names; without a TQ_DONE line the split still succeeds, with drums
  // alone.
  const Case cases[] = {
      {"nine", writeAll + "sleep 0.1; echo 'TQ_PROGRESS 500 0'; sleep 0.1; echo 'TQ_PROGRESS 100 1000'; echo 'TQ_DONE 9 0'",
       {"drums", "bass", "other", "vocals", "guitar", "piano"}},
      {"none", writeAll, {"drums"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig({.separationProgram = writeProgram(programs.path(), c.name, c.script)});
    ASSERT_TRUE(writeSong(*rig.files, kSong, 1));
    std::vector<int> progress;
    auto listening = rig.client->bridge().addListener(QStringLiteral("progress"), [&](ProgressRecord r) { progress.push_back(r.done); });
    Outcome out;
    runJob(rig.client->job(), out, kSong, std::nullopt, 1);
    ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
    ASSERT_TRUE(out.song) << rig.client->job().error().value_or(QString()).toStdString();
    EXPECT_EQ(out.song->stems, c.stems);
    EXPECT_NEAR(out.song->durationSec, 1.0, 0.03) << "the decoded length when the program reports none";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // 500 against a total of 0 is taken as 500 of 1000, and separation's share of 920 makes that
    // 460. The later 100 of 1000 would be 92, a fall that the sorted check above forbids.
    if (c.stems.size() == 6) {
      EXPECT_NE(std::find(progress.begin(), progress.end(), 460), progress.end());
    }
    listening.remove();
  }
}

TEST(HostSplit, TheFreeSpaceFloorStopsASplitBeforeAnythingIsMade) {
  test_support::TempDir programs("tq-stemsplit-programs");
  const QString noSpace = QStringLiteral("Not enough free disk space to split this song.");
  const QString badInput = QStringLiteral("This audio file could not be read.");
  struct Case {
    std::uint64_t freeBytes;
    QString error;
  };
  // The floor is 300 MiB, 314572800 bytes: one byte less is refused and the exact value passes. A
  // reported 0 doesn't count as a full disk and passes too.
  const Case cases[] = {{0, badInput}, {314'572'799, noSpace}, {314'572'800, badInput}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    // The script refuses at once with an error of its own, so a split that got past the floor ends
    // quickly and is known by its different text.
    HostRig rig({.separationProgram = writeProgram(programs.path(), "refuse", "echo 'TQ_ERR bad_input' >&2; exit 4")});
    ASSERT_TRUE(writeSong(*rig.files, kSong, 1));
    // A canned answer in place of the host's own, so that the free space doesn't depend on the
    // machine running the test.
    rig.host->answering["stems_env"] = Json{{"sidecar", true}, {"frames", 168}, {"ramBytes", 8589934592ull},
                                            {"freeBytes", c.freeBytes}, {"modelBytes", kStemsModelBytes}};
    Outcome out;
    runJob(rig.client->job(), out, kSong, std::nullopt, 1);
    ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
    EXPECT_EQ(rig.client->job().error().value_or(QString()), c.error);
    // When space is short the split stops before stems_prepare, so there is no job to clean up.
    EXPECT_EQ(rig.host->count("stems_prepare"), c.error == noSpace ? 0u : 1u);
    ASSERT_TRUE(rig.waitFor([&] { return rig.songFolders().empty(); }));
  }
}

// Calling the splitter directly skips the job store's model phase, so the missing model is found
// by the host, and its refusal has to come back as a sentence.
TEST(HostSplit, AHostRefusalReachesTheUserAsItsText) {
  HostRig rig({.installModel = false});
  ASSERT_TRUE(writeSong(*rig.files, kSong, 1));
  bool done = false;
  std::optional<Result<StemSong>> result;
  splitWith(rig.client->splitter(), kSong, result, done);
  ASSERT_TRUE(rig.waitFor([&] { return done; }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->reason(), "The AI model could not be loaded. Download it again.");
  EXPECT_TRUE(rig.songFolders().empty());
  ASSERT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty(); }));
}

TEST(HostSplit, ASecondStartWhileOneRunsIsRefusedAndChangesNothing) {
  HostRig rig;
  ASSERT_TRUE(writeSong(*rig.files, kSong, 3));
  auto& job = rig.client->job();
  Outcome first, second;
  runJob(job, first, kSong, QStringLiteral("a"), 3);
  // The first call returns at its first suspension with the job under way, so this is the phase of
  // a running job.
  const QString phase = job.phase();
  runJob(job, second, kSong, QStringLiteral("b"), 3);
  // True without waiting: the refusal happens before the second coroutine suspends at all.
  EXPECT_TRUE(second.done);
  EXPECT_FALSE(second.song);
  EXPECT_EQ(job.phase(), phase);
  EXPECT_EQ(job.sourceKey(), QStringLiteral("a"));
  ASSERT_TRUE(rig.waitFor([&] { return first.done; }));
  EXPECT_TRUE(first.song);
}

// The stems are encoded side by side; one that cannot be read stops the others, and so does a
// cancel. Either way every encoder has ended before the split ends: no song, no files, no job.
TEST(HostSplit, AStemThatFailsOrACancelWhileStemsAreEncodedLeavesNoSongAndNoFiles) {
  test_support::TempDir programs("tq-stemsplit-programs");
  // Bass is left out, because each row writes its own: a broken file in one, a good copy in the
  // other.
  const std::string copies = "for s in drums other vocals; do cp \"$2\" \"$3/$s.wav\"; done; ";
  struct Case {
    const char* name;
    std::string script;
    bool cancel;
    std::optional<QString> error;
  };
  const Case cases[] = {
      {"bad-bass", copies + "printf 'not a wav' > \"$3/bass.wav\"; echo 'TQ_DONE 4 20'", false,
       QStringLiteral("E_STEMS_BAD_OUTPUT")},
      {"cancel", copies + "cp \"$2\" \"$3/bass.wav\"; echo 'TQ_DONE 4 20'", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig({.separationProgram = writeProgram(programs.path(), c.name, c.script)});
    // Encoders report about every two seconds of sound, so 20 s give several reports and leave
    // work to be stopped after the first.
    ASSERT_TRUE(writeSong(*rig.files, kSong, 20));
    auto& job = rig.client->job();
    bool asked = false;
    auto listening = rig.client->bridge().addListener(QStringLiteral("progress"), [&](ProgressRecord r) {
      // Above 920 the separator is done and the stems are being encoded, so the cancel hits the
      // encoders and not the separation.
      if (c.cancel && r.done > 920 && !asked) {
        asked = true;
        job.cancel();
      }
    });
    Outcome out;
    runJob(job, out, kSong, QStringLiteral("rec-1"), 20);
    ASSERT_TRUE(rig.waitFor([&] { return out.done; }));
    EXPECT_EQ(asked, c.cancel);
    EXPECT_FALSE(out.song);
    EXPECT_EQ(job.error(), c.error);
    EXPECT_EQ(trackedEvent(rig, "stem_split_failed"), c.error.has_value());
    EXPECT_FALSE(rig.client->bridge().busy());
    ASSERT_TRUE(rig.waitFor([&] { return rig.jobFolders().empty() && rig.songFolders().empty(); }));
    // The folders were already gone above; the pause gives an encoder that was still running time
    // to write a file and be caught.
    QTest::qWait(100);
    EXPECT_TRUE(rig.songFolders().empty()) << "no encoder writes after the end";
    EXPECT_TRUE(rig.client->library().listSongs().empty());
    listening.remove();
  }
}

// A split cut off by a kill leaves an empty song folder: the next start takes it away, keeps every
// folder that holds anything, and leaves a job the host is writing alone.
TEST(HostSplit, TheStartAfterAKilledSplitRemovesItsEmptyFolderAndNoLiveJob) {
  HostRig rig;
  fs::create_directories(rig.documents() / "stems" / "local-empty");
  fs::create_directories(rig.documents() / "stems" / "local-kept");
  { std::ofstream(rig.documents() / "stems" / "local-kept" / "drums.mp3") << "x"; }
  // A job folder with a file in it, unknown to this client, as if the host were still writing it.
  fs::create_directories(rig.workFolder() / "jobs" / "wlive1");
  { std::ofstream(rig.workFolder() / "jobs" / "wlive1" / "in.wav") << std::string(4096, 'w'); }
  rig.client->removeEmptySongFolders();
  EXPECT_TRUE(rig.waitFor([&] { return rig.songFolders() == std::vector<std::string>{"local-kept"}; }));
  // Checked after the song folders have been dealt with, so the clean-up has had its chance to
  // touch the job.
  EXPECT_EQ(rig.jobFolders(), std::vector<std::string>{"wlive1"});
}

}  // namespace
}  // namespace tq::stemsplit::testing
