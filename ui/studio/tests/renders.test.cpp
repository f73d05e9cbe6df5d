// What the studio writes as new audio: the names of exports, trims and renders, an export of the
// loop at half speed into the export folder, a trim and a render that become new backings.
#include <gtest/gtest.h>

#include "audio/loader.h"
#include "studio/render_names.h"
#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

// Pure name helpers are checked first with plain strings, then real exports, trims and renders run
// through a studio controller. RenderRig loads a 4 s WAV as a stored backing and gathers the
// controller's signals. Each job is started by a call and finishes only while the test pumps the
// engine, so every test waits for the job's flag to fall before it looks at files, rows or names.
TEST(RenderNames, ExportsTrimsAndRenderFormats) {
  struct Case {
    ExportTags tags;
    const char* name;
  };
  // Only what differs from the plain song enters the name: speed 100 and a shift of 0 are left
  // out, so 85, 2, 0 gives "85% +2st" with no cents part.
  const Case cases[] = {
      {{}, "Song"},
      {{true, false, false, 85, 2, 0}, "Song (mix 85% +2st)"},
      {{false, true, true, 100, -3, 5}, "Song (loop stems mix -3st +5c)"},
      {{false, false, false, 100, 0, -7}, "Song (-7c)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exportDefaultName("Song.mp3", c.tags), c.name);
  // A slash and a colon would break a path, so each becomes a dash.
  EXPECT_EQ(exportFileName("a/b:c", "Song.mp3", "mp3"), "a-b-c.mp3");
  // A name of blanks counts as no name and falls back to the source's name without its extension.
  EXPECT_EQ(exportFileName("  ", "Song.mp3", "wav"), "Song.wav");
  // An override would show "rtl-vaw.exe.jpg" for this name.
  EXPECT_EQ(exportFileName("", QString::fromUtf16(u"rtl-\u202egpj.exe.mp3"), "wav"), "rtl-gpj.exe.wav");
  // The NUL is dropped, not replaced by a dash.
  EXPECT_EQ(exportFileName(QString("a") + QChar(0) + "b", "Song.mp3", "wav"), "ab.wav");
  // 255 bytes is the usual limit for one file name. It is counted in UTF-8 and with the extension,
  // so the 400 letters have to be cut.
  EXPECT_LE(exportFileName(QString(400, u'x'), "Song.mp3", "wav").toUtf8().size(), 255);
  // An earlier trim suffix is replaced, so trimming a trim doesn't stack "trim 0:12" and "trim
  // 0:05".
  EXPECT_EQ(trimmedName(QString::fromUtf8("Song — trim 0:12.wav"), 5), QString::fromUtf8("Song — trim 0:05"));
  EXPECT_EQ(trimmedName("Song.mp3", 8), QString::fromUtf8("Song — trim 0:08"));
  // Nothing is left of ".wav" once the extension is gone, so "Backing" stands in; 65 s reads as
  // 1:05.
  EXPECT_EQ(trimmedName(".wav", 65), QString::fromUtf8("Backing — trim 1:05"));
  EXPECT_EQ(renderFormatFor("opfs://Documents/backings/x.m4a"), "m4a");
  EXPECT_EQ(renderFormatFor("/music/X.AIFF"), "wav");
  EXPECT_EQ(renderFormatFor("file:///m/x.caf?v=2"), "wav");
  EXPECT_EQ(renderedExtension("m4a"), "wav") << "the engine writes WAV for it";
  EXPECT_EQ(renderedExtension("mp3"), "mp3");
}

namespace {
// Signals are connected after the first load has settled, so the toasts and counters hold only
// what the test itself sets off.
struct RenderRig : StudioRig {
  QString uri;
  std::vector<QVariantMap> toasts;
  int exports = 0, recordAsks = 0;
  RenderRig() {
    uri = wav("Song.wav", 4);
    const QString id = backingRow("Song.wav", uri);
    studio->loadBacking(uri, "Song.wav", {}, id);
    settle();
    QObject::connect(studio.get(), &StudioController::toast, [this](const QVariantMap& t) { toasts.push_back(t); });
    QObject::connect(studio.get(), &StudioController::exportFinished, [this] { ++exports; });
    QObject::connect(studio.get(), &StudioController::recordWanted, [this] { ++recordAsks; });
  }
  // Returns -1 when the file can't be decoded, which no expected length comes near.
  double secondsOf(const std::string& path) {
    auto b = engine->loader().loadAndDecode(path, 48000);
    return b ? b->durationSec() : -1;
  }
};
}  // namespace

// The loop from 1 to 3 s is 2 s long, and 2 / 0.5 gives 4 s of audio; the whole file at that speed
// would give 8 s.
TEST(StudioRenders, TheLoopAtHalfSpeedIsExportedIntoTheExportFolder) {
  RenderRig rig;
  rig.studio->changeSpeed(50);
  rig.studio->setLoop(1, 3);
  EXPECT_EQ(rig.studio->defaultExportName(false, true), "Song (loop 50%)");
  rig.studio->runExport(rig.studio->defaultExportName(false, true), "wav", false, true);
  // The flag is up as soon as runExport returns, before the engine has been pumped; that is what
  // turns the next call away.
  EXPECT_TRUE(rig.studio->exporting());
  rig.studio->runExport("again", "wav", false, false);  // one export at a time
  rig.pumpUntil([&] { return !rig.studio->exporting(); });
  // One finish and one toast also show that the refused second call left no trace.
  ASSERT_EQ(rig.exports, 1);
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0].value("title"), "Export complete");
  const auto written = rig.db.dir / "exports" / "Song (loop 50%).wav";
  EXPECT_EQ(rig.toasts[0].value("path").toString().toStdString(), written.string());
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_NEAR(rig.secondsOf(written.string()), 4.0, 0.05) << "2 s of loop at half speed";
  EXPECT_TRUE(rig.alerts.empty());
}

TEST(StudioRenders, ATrimBecomesANewBackingOfTheLoopAndARenderOneAtItsSpeed) {
  RenderRig rig;
  rig.studio->setLoop(1, 3);
  ASSERT_TRUE(rig.studio->trimOffered());
  rig.studio->trimToLoop();
  // The name is part of the wait because trimming and loading are separate steps: both flags could
  // be down before the new backing has taken over.
  rig.pumpUntil([&] { return !rig.studio->trimming() && !rig.studio->loading() && rig.studio->backingName() != "Song.wav"; });
  rig.settle();
  EXPECT_EQ(rig.studio->backingName(), QString::fromUtf8("Song — trim 0:02"));
  EXPECT_NEAR(rig.studio->durationSec(), 2.0, 0.02);
  const Json trim = rig.db.row("SELECT * FROM backings WHERE id = ?", {rig.studio->backingKey().toStdString()});
  EXPECT_EQ(trim["name"], "Song \u2014 trim 0:02");
  EXPECT_TRUE(trim["file_path"].get<std::string>().starts_with("opfs://Documents/backings/"));
  EXPECT_TRUE(trim["file_path"].get<std::string>().ends_with(".wav"));
  EXPECT_FALSE(rig.studio->loopEnabled()) << "the new backing has no settings of its own";

  // The trim is now the loaded backing, so this render starts from its 2 s and not from the 4 s
  // song.
  rig.studio->changeSpeed(85);
  rig.studio->renderAndRecord();
  rig.pumpUntil([&] { return !rig.studio->rendering(); });
  rig.settle();
  EXPECT_EQ(rig.studio->backingName(), QString::fromUtf8("Song — trim 0:02 (85%)"));
  // The speed is now in the audio itself; left at 85 it would be applied a second time.
  EXPECT_EQ(rig.studio->speedPercent(), 100);
  // 2 / 0.85 is about 2.35 s.
  EXPECT_NEAR(rig.studio->durationSec(), 2.0 / 0.85, 0.05);
  const Json render = rig.db.row("SELECT file_path FROM backings WHERE id = ?", {rig.studio->backingKey().toStdString()});
  EXPECT_TRUE(render["file_path"].get<std::string>().ends_with(".wav")) << "rendered from a WAV backing into WAV";
  // The request to record waits on a timer of the fake clock, so it comes only once the test
  // advances it.
  EXPECT_EQ(rig.recordAsks, 0);
  rig.timers.advance(350);
  EXPECT_EQ(rig.recordAsks, 1) << "the take follows on the rendered backing";
  EXPECT_TRUE(rig.alerts.empty());
}
