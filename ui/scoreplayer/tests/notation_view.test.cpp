#include <gtest/gtest.h>

#include <QFile>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support/wait.h"
#include "audio/sf2_bank.h"
#include "gm_bank.h"
#include "engraving/draw.h"
#include "engraving/quick.h"
#include "engraving/smufl.h"
#include "notation/score.h"
#include "scoreplayer/instruments.h"
#include "scoreplayer/notation_view_store.h"
#include "support/gp_writer.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"

namespace tq::scoreplayer {
namespace {

using notation::kTicksPerQuarter;

using testing::gmBank;

// A guitar (steel, standard tuning) and a bass, four bars of quarter notes at 120 bpm, bar 3 in 3/4.
notation::Score guitarAndBass(double bpm = 120) {
  notation::Score s;
  s.title = "  Two Tracks  ";
  s.tempo = bpm;
  s.masterBars.resize(4);
  s.masterBars[2].timeNumerator = 3;
  struct Spec {
    const char* name;
    int program;
    std::vector<int> tuning;
    int string, fret, volume;
  };
  const Spec specs[] = {{"Guitar", 25, {64, 59, 55, 50, 45, 40}, 1, 5, 16}, {"Bass", 33, {43, 38, 33, 28}, 3, 0, 8}};
  for (int t = 0; t < 2; ++t) {
    notation::Track track;
    track.index = t;
    track.name = specs[t].name;
    track.playback.program = specs[t].program;
    track.playback.volume = specs[t].volume;
    track.playback.primaryChannel = 2 * t;
    track.playback.secondaryChannel = 2 * t + 1;
    notation::Staff staff;
    staff.showTablature = true;
    staff.tuning = specs[t].tuning;
    staff.bars.resize(4);
    for (int b = 0; b < 4; ++b) {
      notation::Voice v;
      for (int q = 0; q < (b == 2 ? 3 : 4); ++q) {
        notation::Beat beat;
        beat.startTicks = q * kTicksPerQuarter;
        beat.durationTicks = kTicksPerQuarter;
        notation::Note n;
        n.string = specs[t].string;
        n.fret = specs[t].fret;
        n.pitch = specs[t].tuning[static_cast<std::size_t>(n.string - 1)] + n.fret;
        beat.notes.push_back(n);
        v.beats.push_back(beat);
      }
      staff.bars[static_cast<std::size_t>(b)].voices.push_back(v);
    }
    track.staves.push_back(staff);
    s.tracks.push_back(track);
  }
  notation::finishMasterBars(s);
  return s;
}

class NotationView : public ::testing::Test {
 protected:
  NotationView() {
    test_support::qtApp();
    store.setStorage(&kv);
    store.setBankLoader([]() -> Result<std::shared_ptr<audio::Sf2Bank>> {
      if (auto b = gmBank()) return b;
      return tq::fail("no bank");
    });
    store.setPlayerWiring({[this] { return std::static_pointer_cast<audiograph::Context>(ctx); },
                           [this] { return ctx->destination(); }});
  }
  QString writeGp5(const notation::Score& score, const char* name = "song.gp5") {
    const auto bytes = notation::testing::guitarProOf(score, 5);
    const QString path = dir.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  void open(const QString& path) {
    store.setUri(path);
    TQ_WAIT_EQ(store.status(), QStringLiteral("ok"), 5000);
  }
  QVariantMap track(int i) const { return store.tracks().at(i).toMap(); }
  bool send(QVariantMap m) { return store.sendCommand(m); }

  QTemporaryDir dir;
  std::unique_ptr<webview::KeyValueStore> kvOwner =
      webview::KeyValueStore::open(std::filesystem::path(dir.path().toStdString()) / "kv.json").value();
  webview::KeyValueStore& kv = *kvOwner;
  std::shared_ptr<audiograph::OfflineContext> ctx = audiograph::OfflineContext::create(2, 30 * 44100, 44100);
  NotationViewStore store;
};

TEST_F(NotationView, OpensAGuitarProFileWithItsTracksTempoAndMeters) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  QSignalSpy loads(&store, &NotationViewStore::scoreChanged);
  open(writeGp5(guitarAndBass()));
  EXPECT_EQ(store.title(), "Two Tracks");
  EXPECT_EQ(store.barCount(), 4);
  EXPECT_EQ(store.scoreTempo(), 120);
  EXPECT_EQ(store.scoreMeter().toMap().value("num").toInt(), 4);
  EXPECT_EQ(store.meterChanges(), (QVariantList{"4/4", QVariant(), "3/4", "4/4"}));
  ASSERT_EQ(store.tracks().size(), 2);
  EXPECT_EQ(track(0).value("name").toString(), "Guitar");
  EXPECT_EQ(track(0).value("program").toInt(), 25);
  EXPECT_EQ(track(1).value("program").toInt(), 33);
  EXPECT_FALSE(track(0).contains("vol"));
  EXPECT_EQ(store.tracksShown(), QVariantList{0});
  TQ_WAIT_VERIFY(store.playable(), 5000);
  EXPECT_GE(store.loadCounter(), 2);
}

TEST_F(NotationView, FailuresSayWhatWentWrong) {
  store.setUri(dir.filePath("missing.gp5"));
  EXPECT_EQ(store.status(), "error");
  EXPECT_EQ(store.errorMessage(), "HTTP 404");
  const QString junk = dir.filePath("junk.gp5");
  std::ofstream(junk.toStdString()) << "not a score at all";
  store.setUri(junk);
  EXPECT_EQ(store.status(), "error");
  EXPECT_FALSE(store.errorMessage().isEmpty());
  // A file that loads but gives nothing to draw: the watchdog speaks.
  store.setWatchdogMs(20);
  notation::Score empty = guitarAndBass();
  empty.tracks.clear();
  store.setUri(writeGp5(empty, "empty.gp5"));
  if (store.status() == "loading") {
    TQ_WAIT_EQ(store.status(), QStringLiteral("error"), 2000);
    EXPECT_TRUE(store.errorMessage().startsWith("Loaded ") || store.errorMessage() == "The score loaded but produced nothing to render.")
        << store.errorMessage().toStdString();
  }
}

TEST_F(NotationView, ThePlayFallbackMakesTheScorePlayableWithoutTheBank) {
  store.setBankLoader([]() -> Result<std::shared_ptr<audio::Sf2Bank>> { return tq::fail("no bank"); });
  store.setPlayFallbackMs(30);
  store.setUri(writeGp5(guitarAndBass()));
  TQ_WAIT_EQ(store.status(), QStringLiteral("ok"), 5000);
  EXPECT_FALSE(store.playable());
  TQ_WAIT_VERIFY(store.playable(), 2000);
}

TEST_F(NotationView, SpeedFollowsThePercentAndTheUserTempoWithinItsClamps) {
  open(writeGp5(guitarAndBass(100)));
  struct Case {
    int pct;
    QVariant tempo;
    double speed, userTempo;
  };
  const Case cases[] = {
      {100, {}, 1, 0},           {50, {}, 0.5, 0},         {150, 400, 4, 400},  // 1.5 × 4 clamps at 4
      {25, 25, 0.125, 25},       {100, 5, 0.1, 10},         // tempo entries clamp to 10..400 (0.1 -> 0.125)
      {100, "abc", 0.125, 10},   // not a number: the tempo stays
  };
  for (const Case& c : cases) {
    store.setSpeedPercent(c.pct);
    if (c.tempo.isValid()) store.commitTempo(c.tempo);
    EXPECT_DOUBLE_EQ(store.userTempo(), c.userTempo) << c.pct;
    EXPECT_DOUBLE_EQ(store.speed(), std::clamp(c.speed, 0.125, 4.0)) << c.pct;
    EXPECT_DOUBLE_EQ(store.player().speed(), store.speed()) << c.pct;
  }
  // A score without a tempo (MusicXML with no sound tempo) takes none.
  const QString xml = dir.filePath("none.musicxml");
  std::ofstream(xml.toStdString()) << R"(<?xml version="1.0"?><score-partwise version="3.1">
    <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
    <part id="P1"><measure number="1"><attributes><divisions>1</divisions><time><beats>4</beats>
    <beat-type>4</beat-type></time></attributes><note><pitch><step>C</step><octave>5</octave></pitch>
    <duration>4</duration><type>whole</type></note></measure></part></score-partwise>)";
  open(xml);
  EXPECT_EQ(store.scoreTempo(), 0);
  store.commitTempo(90);
  EXPECT_EQ(store.userTempo(), 0);
}

// MuseScore's MusicXML of a two-track song: its parts show together and the engraving names them;
// a Guitar Pro file opens on its first track.
TEST_F(NotationView, AMusicXmlScoreShowsAllItsParts) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  const QString mxl = dir.filePath("structure5.mxl");
  ASSERT_TRUE(QFile::copy(QStringLiteral(NOTATION_FIXTURES "/structure5.mxl"), mxl));
  open(mxl);
  ASSERT_EQ(store.tracks().size(), 2);
  EXPECT_EQ(track(1).value("name").toString(), "Guitar 2");
  EXPECT_EQ(store.tracksShown(), (QVariantList{0, 1}));
  EXPECT_EQ(store.engraving()->tracks(), (QVariantList{0, 1}));
  open(writeGp5(guitarAndBass()));
  EXPECT_EQ(store.tracksShown(), QVariantList{0});
}

TEST_F(NotationView, TrackCommandsReachThePlayerAndTheTrackList) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  open(writeGp5(guitarAndBass()));
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  EXPECT_TRUE(send({{"cmd", "solo"}, {"i", 1}, {"on", true}}));
  EXPECT_TRUE(track(1).value("solo").toBool());
  EXPECT_TRUE(store.player().trackMix(1).solo);
  EXPECT_TRUE(send({{"cmd", "mute"}, {"i", 0}, {"on", true}}));
  EXPECT_TRUE(track(0).value("mute").toBool());
  // A percentage that is missing or not a number is 100 %; the file's volume is the base (8 of 16).
  struct Case {
    QVariant pct;
    int vol;
    double gain;
  };
  for (const Case& c : {Case{50, 50, 0.25}, Case{QVariant(), 100, 0.5}, Case{"x", 100, 0.5}, Case{140, 100, 0.5}, Case{-3, 0, 0}}) {
    QVariantMap cmd{{"cmd", "trackVolume"}, {"i", 1}};
    if (c.pct.isValid()) cmd.insert("pct", c.pct);
    EXPECT_TRUE(send(cmd));
    EXPECT_EQ(track(1).value("vol").toInt(), c.vol);
    EXPECT_DOUBLE_EQ(store.player().trackMix(1).gain, c.gain);
  }
  // Tracks shown: indices out of range fall back to the first track.
  send({{"cmd", "renderTracks"}, {"idx", QVariantList{5, 9}}});
  EXPECT_EQ(store.tracksShown(), QVariantList{0});
  send({{"cmd", "renderTracks"}, {"idx", QVariantList{0, 1}}});
  EXPECT_EQ(store.tracksShown(), (QVariantList{0, 1}));
  EXPECT_EQ(store.engraving()->tracks(), (QVariantList{0, 1}));
  // Another instrument: the track, its MIDI and the name the picker shows.
  EXPECT_TRUE(send({{"cmd", "program"}, {"i", 0}, {"p", 56}}));
  EXPECT_EQ(track(0).value("program").toInt(), 56);
  EXPECT_EQ(store.player().program().score->tracks[0].playback.program, 56);
  EXPECT_EQ(store.gmNameOf(56), "Trumpet");
  // A pick shows by the picker's label; a program it does not offer by its General MIDI name.
  EXPECT_EQ(store.instrumentNameOf(32), "Upright Bass");
  EXPECT_EQ(store.instrumentNameOf(0), "Grand Piano");
  EXPECT_EQ(store.instrumentNameOf(1), "Bright Acoustic Piano");
  // The instrument comes back when the score is opened again, in a view of its own too.
  const QString first = store.uri();
  {
    NotationViewStore again;
    again.setStorage(&kv);
    again.setBankLoader([]() -> Result<std::shared_ptr<audio::Sf2Bank>> { return gmBank(); });
    again.setUri(first);
    TQ_WAIT_EQ(again.status(), QStringLiteral("ok"), 5000);
    EXPECT_EQ(again.tracks().at(0).toMap().value("program").toInt(), 56);
    EXPECT_EQ(again.tracks().at(1).toMap().value("program").toInt(), 33);
  }
  // Opening another score forgets the last one's tracks and percentages.
  open(writeGp5(guitarAndBass(90), "other.gp5"));
  EXPECT_FALSE(track(1).contains("vol"));
  EXPECT_FALSE(track(0).value("mute").toBool());
  EXPECT_EQ(store.scoreTempo(), 90);
  EXPECT_EQ(track(0).value("program").toInt(), 25);
}

TEST_F(NotationView, TheInstrumentComesBackUnderTheScoreIdWhicheverArrivesFirst) {
  // The viewer binds the file and the library id in no fixed order.
  const QString file = writeGp5(guitarAndBass());
  open(file);
  store.setScoreId("s1");
  EXPECT_TRUE(send({{"cmd", "program"}, {"i", 0}, {"p", 56}}));
  for (const bool idFirst : {false, true}) {
    NotationViewStore again;
    again.setStorage(&kv);
    again.setBankLoader([]() -> Result<std::shared_ptr<audio::Sf2Bank>> { return gmBank(); });
    if (idFirst) again.setScoreId("s1");
    again.setUri(file);
    TQ_WAIT_EQ(again.status(), QStringLiteral("ok"), 5000);
    if (!idFirst) again.setScoreId("s1");
    EXPECT_EQ(again.tracks().at(0).toMap().value("program").toInt(), 56) << "id first: " << idFirst;
    EXPECT_EQ(again.tracks().at(1).toMap().value("program").toInt(), 33) << "id first: " << idFirst;
  }
}

TEST_F(NotationView, ADraggedRangeLoopsItsFirstTimeThroughUntilItIsCleared) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  // Bars 1-2 are played twice, so bar 3 (3/4) is first heard four bars in.
  notation::Score score = guitarAndBass();
  score.masterBars[0].repeatStart = true;
  score.masterBars[1].repeatCount = 2;
  notation::finishMasterBars(score);
  open(writeGp5(score));
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  store.engraving()->setWidth(1000);
  const engraving::ScoreLayout* layout = store.engraving()->layout();
  ASSERT_NE(layout, nullptr);
  const int bar = 4 * kTicksPerQuarter;
  const auto pointAt = [&](int scoreTick) {
    const auto c = layout->cursorAt(scoreTick).value();
    return QPointF(c.line.x() + 4, c.line.center().y());
  };
  const QPointF first = pointAt(2 * bar), last = pointAt(2 * bar + 2 * kTicksPerQuarter);
  const std::pair<double, double> bar3Played{4.0 * bar, 4.0 * bar + 3 * kTicksPerQuarter};
  // Either direction of the drag selects the same beats.
  for (const bool backwards : {false, true}) {
    const QPointF a = backwards ? last : first, b = backwards ? first : last;
    store.selectRange(a.x(), a.y(), b.x(), b.y());
    ASSERT_TRUE(store.looping()) << backwards;
    EXPECT_EQ(store.player().loop(), bar3Played) << backwards;
    EXPECT_EQ(store.selection().size(), 1);
  }
  // Played, it stays in bar 3 well past the range's length.
  store.togglePlay();
  ctx->renderFrames(static_cast<audiograph::FrameCount>(4.0 * 44100));
  store.followPlayback();
  EXPECT_EQ(store.currentBar(), 2);
  EXPECT_GE(store.player().renderedTick(), bar3Played.first);
  EXPECT_LT(store.player().renderedTick(), bar3Played.second);
  store.clearRange();
  EXPECT_FALSE(store.looping());
  EXPECT_TRUE(store.selection().isEmpty());
  // A point off the systems selects nothing; a new file starts without a range.
  store.selectRange(first.x(), first.y(), last.x(), last.y());
  store.selectRange(-50, -50, last.x(), last.y());
  EXPECT_TRUE(store.looping());
  open(writeGp5(guitarAndBass(), "next.gp5"));
  EXPECT_FALSE(store.looping());
  EXPECT_TRUE(store.selection().isEmpty());
}

TEST_F(NotationView, MasterFadeComesBackToTheVolumeBeforeIt) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  open(writeGp5(guitarAndBass()));
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  send({{"cmd", "play"}});
  ctx->renderFrames(4410);
  send({{"cmd", "masterFade"}, {"to", 0}, {"ms", 100}});
  ctx->renderFrames(2205);
  EXPECT_NEAR(store.masterVolume(), 0.5, 0.05);
  send({{"cmd", "masterFade"}, {"to", 1}, {"ms", 0}});
  EXPECT_EQ(store.masterVolume(), 1);
  // With the base muted, coming back restores the mute.
  send({{"cmd", "baseGain"}, {"v", 0}});
  send({{"cmd", "masterFade"}, {"to", 0}, {"ms", 0}});
  send({{"cmd", "masterFade"}, {"to", 1}, {"ms", 0}});
  EXPECT_EQ(store.masterVolume(), 0);
  // Bad values: to 0 at once.
  send({{"cmd", "baseGain"}, {"v", 1}});
  send({{"cmd", "masterFade"}, {"to", "loud"}, {"ms", -5}});
  EXPECT_EQ(store.masterVolume(), 0);
}

TEST_F(NotationView, BarsPerRowIsKeptOutsideTheTourWithinOneToTwelve) {
  struct Case {
    const char* stored;
    int expected;
  };
  for (const Case& c : {Case{"6", 6}, Case{"13", 4}, Case{"0", 4}, Case{"2.5", 4}, Case{"abc", 4}}) {
    (void)kv.set(SCORE_BARS_KEY, c.stored);
    NotationViewStore fresh;
    fresh.setStorage(&kv);
    EXPECT_EQ(fresh.barsPerRow(), c.expected) << c.stored;
  }
  (void)kv.set(SCORE_BARS_KEY, "6");
  NotationViewStore s;
  s.setStorage(&kv);
  s.stepBars(1);
  EXPECT_EQ(kv.get(SCORE_BARS_KEY), QString("7"));
  EXPECT_EQ(s.engraving()->barsPerRow(), 7);
  for (int i = 0; i < 20; ++i) s.stepBars(1);
  EXPECT_EQ(s.barsPerRow(), 12);
  // During the tour the stored value is neither read nor written.
  NotationViewStore tour;
  tour.setTourRunning([] { return true; });
  tour.setStorage(&kv);
  EXPECT_EQ(tour.barsPerRow(), 4);
  tour.stepBars(-1);
  EXPECT_EQ(kv.get(SCORE_BARS_KEY), QString("12"));
}

// A view mounted again after a layout switch binds the count before the store reads what was kept.
TEST_F(NotationView, TheKeptBarsPerRowIsAnnouncedWhenItIsRead) {
  (void)kv.set(SCORE_BARS_KEY, "6");
  NotationViewStore fresh;
  QSignalSpy changed(&fresh, &NotationViewStore::barsChanged);
  fresh.setStorage(&kv);
  EXPECT_EQ(fresh.barsPerRow(), 6);
  EXPECT_EQ(changed.count(), 1);
  fresh.setDesktop(true);
  EXPECT_EQ(fresh.barsPerRow(), 6);
}

TEST_F(NotationView, TheCursorIsOnTheBarBeingHeard) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  open(writeGp5(guitarAndBass()));
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  store.engraving()->setWidth(1000);
  store.togglePlay();
  EXPECT_TRUE(store.playing());
  EXPECT_EQ(store.scrollMode(), "continuous");
  // 120 bpm: bar 1 ends at 2 s, bar 2 (4/4) at 4 s, bar 3 (3/4) at 5.5 s.
  const std::pair<double, int> at[] = {{0.5, 0}, {2.5, 1}, {4.6, 2}, {5.7, 3}};
  double rendered = 0;
  for (auto [sec, bar] : at) {
    ctx->renderFrames(static_cast<audiograph::FrameCount>((sec - rendered) * 44100));
    rendered = sec;
    store.followPlayback();
    EXPECT_EQ(store.currentBar(), bar) << sec;
    EXPECT_EQ(store.cursor().value("bar").toInt(), bar) << sec;
  }
  // Played out: the view stops and says so.
  ctx->renderFrames(static_cast<audiograph::FrameCount>(2.5 * 44100));
  store.followPlayback();
  EXPECT_FALSE(store.playing());
  EXPECT_EQ(store.scrollMode(), "off");
  // A bar clicked starts there.
  store.seekBar(2);
  EXPECT_EQ(store.startBar(), 2);
  store.togglePlay();
  ctx->renderFrames(4410);
  store.followPlayback();
  EXPECT_EQ(store.currentBar(), 2);
}

// Where a system's marks put ink, from the system's top (a text by its font size's reach).
std::pair<double, double> inkRows(const engraving::SystemMarks& marks) {
  double top = 1e9, bottom = -1e9;
  for (const engraving::Mark& m : marks.marks) {
    QRectF r;
    switch (m.kind) {
      case engraving::Mark::Kind::glyph: {
        const QRectF box = engraving::MusicFont::bravura().outline(m.glyph).boundingRect();
        r = {m.at.x() + box.x() * m.size, m.at.y() + box.y() * m.size, box.width() * m.size, box.height() * m.size};
        break;
      }
      case engraving::Mark::Kind::line: r = QRectF(m.line.p1(), m.line.p2()).normalized(); break;
      case engraving::Mark::Kind::polygon: r = m.polygon.boundingRect(); break;
      case engraving::Mark::Kind::path: r = m.path.boundingRect(); break;
      case engraving::Mark::Kind::text: r = QRectF(m.at.x(), m.at.y() - m.size, 1, 1.3 * m.size); break;
      case engraving::Mark::Kind::blank: continue;
    }
    top = std::min(top, r.top()), bottom = std::max(bottom, r.bottom());
  }
  return {top, bottom};
}

// Following the cursor brings the marks over its staff into view with it: notes far above the staff
// are not left under the list's top edge, a system already in view stays put, and a view shorter
// than the system still shows the cursor.
TEST_F(NotationView, FollowingTheCursorShowsTheMarksOverItsStaff) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list><part id="P1">)";
  for (int b = 1; b <= 4; ++b) {
    xml += "<measure number=\"" + QByteArray::number(b) + "\">";
    if (b == 1) xml += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
                       "<direction><direction-type><words>a</words></direction-type><sound tempo=\"120\"/></direction>";
    for (int q = 0; q < 4; ++q) xml += "<note><pitch><step>C</step><octave>7</octave></pitch><duration>1</duration><type>quarter</type></note>";
    xml += "</measure>";
  }
  xml += "</part></score-partwise>";
  const QString path = dir.filePath("high.musicxml");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(xml);
  file.close();
  open(path);
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  store.engraving()->setWidth(1000);
  store.engraving()->setBarsPerRow(1);
  ASSERT_TRUE(store.engraving()->layout());
  ASSERT_GE(store.engraving()->systemCount(), 3);
  store.togglePlay();
  ctx->renderFrames(static_cast<audiograph::FrameCount>(2.5 * 44100));  // into bar 2, the second system
  store.followPlayback();
  ASSERT_EQ(store.cursor().value("system").toInt(), 1);
  const double systemTop = store.engraving()->systemTop(1), systemHeight = store.engraving()->systemHeight(1);
  const auto [inkTop, inkBottom] = inkRows(*store.engraving()->marks(1));
  ASSERT_LT(inkTop, store.cursor().value("y").toDouble() - systemTop - 12) << "the fixture's notes stand well over the cursor";
  const double contentHeight = store.engraving()->contentHeight();
  const double view = systemHeight + 40;
  const double y = store.followScroll(0, view, contentHeight);
  EXPECT_LE(y, systemTop + inkTop);
  EXPECT_GE(y + view, systemTop + inkBottom);
  EXPECT_EQ(store.followScroll(y, view, contentHeight), y);
  // Shorter than the system: the cursor's line still shows whole.
  const double top = store.cursor().value("y").toDouble(), bottom = top + store.cursor().value("height").toDouble();
  for (double shortView : {bottom - systemTop + 4, (bottom - top) + 20}) {
    const double z = store.followScroll(0, shortView, contentHeight);
    EXPECT_LE(z, top) << shortView;
    EXPECT_GE(z + shortView, bottom) << shortView;
  }
  // Too short for the system, not for the cursor and the notes over it: they show together.
  const double overAndCursor = bottom - (systemTop + inkTop) + 2;
  ASSERT_LT(overAndCursor, systemHeight);
  const double z = store.followScroll(0, overAndCursor, contentHeight);
  EXPECT_LE(z, systemTop + inkTop);
  EXPECT_GE(z + overAndCursor, bottom);
  store.stopPressed();
}

// What a start plays from, so the score's takes can start with it: a bar sought (before the audio
// thread has taken the seek too), the start after a stop, and where a pause left it.
TEST_F(NotationView, AStartPlaysFromTheBarSoughtOrWhereItPaused) {
  if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  open(writeGp5(guitarAndBass()));
  TQ_WAIT_VERIFY(store.player().loaded(), 5000);
  const auto from = [&] {
    const QVariantMap m = store.resumePosition();
    return std::make_pair(m.value("bar").toInt(), m.value("fraction").toDouble());
  };
  EXPECT_EQ(from(), std::make_pair(0, 0.0));
  store.seekBar(2);
  EXPECT_EQ(from(), std::make_pair(2, 0.0));
  store.stopPressed();
  EXPECT_EQ(from(), std::make_pair(0, 0.0));
  store.togglePlay();
  ctx->renderFrames(static_cast<audiograph::FrameCount>(2.5 * 44100));  // a quarter into bar 1
  store.togglePlay();
  ctx->renderFrames(4410);
  EXPECT_FALSE(store.playing());
  EXPECT_EQ(from().first, 1);
  EXPECT_NEAR(from().second, 0.25, 0.01);
  // Played on, it goes on from there rather than from the bar it began at.
  store.togglePlay();
  ctx->renderFrames(static_cast<audiograph::FrameCount>(1.0 * 44100));
  EXPECT_EQ(from().first, 1);
  EXPECT_NEAR(from().second, 0.75, 0.01);
}

TEST(GmNames, NamesEveryProgramAndClampsTheRest) {
  EXPECT_EQ(gmName(0), "Acoustic Grand Piano");
  EXPECT_EQ(gmName(127), "Gunshot");
  EXPECT_EQ(gmName(56.9), "Trumpet");
  EXPECT_EQ(gmName(-4), "Acoustic Grand Piano");
  EXPECT_EQ(gmName(300), "Gunshot");
  for (const auto& c : CURATED_INSTRUMENTS) EXPECT_FALSE(gmName(c.program).empty());
  EXPECT_EQ(CURATED_INSTRUMENTS[12].label, "Trumpet");
  EXPECT_EQ(CURATED_INSTRUMENTS[12].program, 56);
}

}  // namespace
}  // namespace tq::scoreplayer
