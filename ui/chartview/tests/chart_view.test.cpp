#include "chartview/chart_view_store.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "charts/chart_file.h"
#include "charts/chart_storage.h"
#include "charts/ireal_music.h"
#include "chartview/bar_painter.h"
#include "chartview/chart_grid.h"
#include "chartview/chart_playback.h"
#include "../../foundation/tests/fake_timers.h"
#include "../../kit/tests/kit_fixture.h"
#include "../../metronome/tests/fakes.h"
#include "foundation/app_files.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

using namespace tq::chartview;
using namespace tq::charts;

namespace {

struct HeardNote {
  tq::band::Instrument inst;
  int note;
  double at;
};

class FakeSink final : public tq::band::NoteSink {
 public:
  void noteOn(tq::band::Instrument inst, int note, int, double atSec, double) override { notes.push_back({inst, note, atSec}); }
  void allOff() override { ++allOffs; }
  double now() override { return nowSec; }
  std::vector<HeardNote> notes;
  int allOffs = 0;
  double nowSec = 100;
};

class ChartView : public ::testing::Test {
 protected:
  void SetUp() override {
    tq::test_support::qtApp();
    wire(store);
  }
  void wire(ChartViewStore& store) {
    store.setStorage(&kv);
    store.setFiles(&files);
    store.setClock(&clock);
    store.setFrameDriven(false);
    store.setBandPort(std::nullopt);  // the piano alone unless a test brings a band
    PianoPort piano;
    piano.setup = [] { return true; };
    piano.noteOn = [this](int note, int velocity) { played.push_back({note, velocity}); };
    piano.noteOff = [](int) {};
    piano.release = [] {};
    store.setPianoPort(piano);
    store.setGridWidth(800);
    store.setViewWidth(1000);
    CountInPort countIn;
    countIn.now = [this] { return sink.nowSec; };
    countIn.clickAt = [this](int level, double at, double) { clicks.push_back({level, at}); };
    countIn.clickCancel = [this] { ++clickCancels; };
    countIn.makeTimer = [this] { return timers.make(); };
    store.setCountInPort(countIn);
  }

  QString writeChart(const QString& name, const char* music, const QString& key = "C", const QString& style = {}) {
    ChartFile chart;
    chart.title = name;
    chart.key = key;
    chart.style = style;
    chart.cells = tokenizeIrealMusic(music);
    const QString path = "opfs://Documents/scores/" + name + ".ireal.json";
    EXPECT_TRUE(files.writeAsString(path, QString::fromStdString(chartFileText(chart))).ok());
    return path;
  }
  ChartFile readChart(const QString& path) {
    auto text = files.readAsString(path);
    EXPECT_TRUE(text.ok());
    return *readChartFileText(text->toStdString());
  }
  void advance(int ms) {
    clock.advance(ms);
    sink.nowSec += ms / 1000.0;
    timers.advance(ms);
    store.pump();
    store.frame();
  }

  QTemporaryDir dir;
  tq::webview::PrivateFileSystem privateFiles{dir.path().toStdString()};
  tq::foundation::AppFiles files{&privateFiles};
  std::unique_ptr<tq::webview::KeyValueStore> kvOwner =
      tq::webview::KeyValueStore::open(std::filesystem::path(dir.path().toStdString()) / "kv.json").value();
  tq::webview::KeyValueStore& kv = *kvOwner;
  tq::test_support::FakeClock clock;
  FakeSink sink;
  std::vector<std::pair<int, int>> played;
  tq::foundation::testing::FakeTimers timers;
  std::vector<std::pair<int, double>> clicks;
  int clickCancels = 0;
  ChartViewStore store;
};

}  // namespace

TEST(ChartPlayback, PianoEventsStandWhereTheChordsAreWritten) {
  struct Case {
    const char* music;
    std::optional<std::vector<int>> eighths;
    std::vector<double> at;
  } cases[] = {
      {"C7 F7 Z", std::nullopt, {0, 2}},       // two chords spread: beats 1 and 3
      {"T68C7 F7 Z", std::nullopt, {0, 1.5}},  // 6/8: three quarters, halves
      {"C7 F7 Z", std::vector<int>{0, 6}, {0, 3}},   // at their eighths
      {"C7 F7 Z", std::vector<int>{0, 9}, {0, 3.5}}, // never past the bar's last half beat
  };
  for (const Case& c : cases) {
    auto measures = cellsToMeasures(tokenizeIrealMusic(c.music));
    measures[0].eighths = c.eighths;
    const PianoForm form = pianoForm(measures, true, Extensions::off);
    ASSERT_EQ(form.bars.size(), 1u) << c.music;
    std::vector<double> at;
    for (const PianoEvent& e : form.bars[0].events) at.push_back(e.atQ);
    EXPECT_EQ(at, c.at) << c.music;
  }
  // A one-bar repeat sign replays the bar before; "N.C." plays nothing.
  const PianoForm form = pianoForm(cellsToMeasures(tokenizeIrealMusic("D-7 G7 |x |n Z")), true, Extensions::off);
  ASSERT_EQ(form.bars.size(), 3u);
  EXPECT_EQ(form.bars[1].events, form.bars[0].events);
  EXPECT_TRUE(form.bars[2].events.empty());
  EXPECT_DOUBLE_EQ(form.totalQ, 12);
}

TEST_F(ChartView, LoadsTheChartOrSaysItCannotBeShown) {
  store.setUri(writeChart("aaba", "[*AC^7 |A-7 |D-7 |G7 ]"));
  EXPECT_EQ(store.loadState(), "ok");
  EXPECT_EQ(store.title(), "aaba");
  EXPECT_EQ(store.barCount(), 4);
  EXPECT_EQ(store.rowCount(), 1);
  store.setUri("opfs://Documents/scores/gone.ireal.json");
  EXPECT_EQ(store.loadState(), "error");
  EXPECT_EQ(store.barCount(), 0);
  store.togglePlay();  // no bars: nothing happens
  EXPECT_FALSE(store.playing());
}

TEST_F(ChartView, TranspositionRespellsEveryChordInTheNewKey) {
  store.setUri(writeChart("blues", "F7 |Bb7 |F7 |C7 Z", "F"));
  store.setTransposition(2);
  EXPECT_EQ(store.keyText(), "G");
  EXPECT_EQ(store.measures()[1].chords[0].head, "C");
  EXPECT_EQ(store.measures()[1].chords[0].tail, "7");
  EXPECT_EQ(store.measures()[3].chords[0].head, "D");
  store.setTransposition(1);
  EXPECT_EQ(store.measures()[0].chords[0].head, "G♭");  // Gb major spells with flats
  EXPECT_EQ(store.keyText(), "G♭");
}

TEST_F(ChartView, PianoFollowsTheBarsAndALoopRepeats) {
  store.setUri(writeChart("eight", "C |D |E |F |G |A |B |C Z"));
  store.setTempo(120);  // a 4/4 bar is 2 s
  store.setLoop(5, 1);  // dragged from bar 6 back to bar 2
  EXPECT_EQ(store.loopFirst(), 1);
  EXPECT_EQ(store.loopLast(), 5);
  store.togglePlay();
  ASSERT_TRUE(store.playing());
  std::vector<int> heard;
  for (int i = 0; i < 12; ++i) {
    heard.push_back(store.currentBar());
    advance(1000);
  }
  EXPECT_EQ(heard, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 1, 1}));
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front().second, 84);  // the bass, then the chord tones at 66
  store.stop();
  EXPECT_FALSE(store.playing());
  EXPECT_EQ(store.currentBar(), -1);
}

TEST_F(ChartView, TappingABarWhilePlayingRestartsThere) {
  store.setUri(writeChart("four", "C |D |E |F Z"));
  store.togglePlay();
  advance(500);
  store.tapBar(2);
  EXPECT_TRUE(store.playing());
  EXPECT_EQ(store.currentBar(), 2);
  EXPECT_EQ(store.startBar(), 2);
  advance(2100);
  EXPECT_EQ(store.currentBar(), 3);
}

TEST_F(ChartView, AStyleThatDoesNotFitTheMeterLeavesThePiano) {
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) { done(true); };
  store.setBandPort(port);
  store.setUri(writeChart("seven", "T78C7 |F7 |C7 |G7 Z"));
  store.setStyle("swing");
  EXPECT_EQ(store.meterText(), "7/8");
  EXPECT_FALSE(store.styleFits());
  EXPECT_FALSE(store.bandActive());
  // The toolbar names what plays.
  EXPECT_EQ(store.heardStyleLabel(), "Piano only");
  store.togglePlay();
  advance(100);
  EXPECT_TRUE(sink.notes.empty());
  EXPECT_FALSE(played.empty());
  store.togglePlay();
  store.setUri(writeChart("four", "T44C7 |F7 |C7 |G7 Z"));
  store.setStyle("swing");
  EXPECT_EQ(store.heardStyleLabel(), "Medium Swing");
}

// The chart's own style is suggested only where the band can play it: what the toolbar names sounds.
TEST_F(ChartView, TheChartsStyleIsSuggestedOnlyInAMeterItFits) {
  store.setUri(writeChart("swing-in-four", "T44C7 |F7 |C7 |G7 Z", "C", "Medium Swing"));
  EXPECT_EQ(store.styleId(), "swing");
  ChartViewStore odd;
  wire(odd);
  odd.setUri(writeChart("swing-in-seven", "T78C7 |F7 |C7 |G7 Z", "C", "Medium Swing"));
  EXPECT_EQ(odd.meterText(), "7/8");
  EXPECT_NE(odd.styleId(), "swing");
  EXPECT_TRUE(odd.styleFits()) << odd.styleLabel().toStdString();
}

// Edit mode draws an empty bar as its grid of eighth slots, stronger on the beats, with no repeat sign.
TEST_F(ChartView, EditModeShowsTheSlotGridInPlaceOfSimileSigns) {
  store.setUri(writeChart("empty-bars", "[*AT44C |  |  |G7 Z"));
  ASSERT_EQ(store.barCount(), 4);
  EXPECT_TRUE(store.layoutOf(1).simile.has_value());
  store.enterEditAtStart();
  EXPECT_FALSE(store.layoutOf(1).simile.has_value());
  EXPECT_EQ(store.beatEighthsAt(1), (std::vector<int>{0, 2, 4, 6}));
  store.leaveEdit();
  EXPECT_TRUE(store.layoutOf(1).simile.has_value());
  store.setUri(writeChart("odd-bars", "[*AT78C |D Z"));
  EXPECT_EQ(store.beatEighthsAt(0), (std::vector<int>{0, 2, 4}));  // 7/8 counts 2 + 2 + 3 by default
}

TEST_F(ChartView, TheHighlightedBarIsTheBarTheBandIsHeardIn) {
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) { done(true); };
  store.setBandPort(port);
  store.setUri(writeChart("swing", "C7 |F7 |C7 |G7 Z", "C", "Medium Swing"));
  EXPECT_EQ(store.styleId(), "swing");  // suggested by the chart's style
  ASSERT_TRUE(store.bandActive());
  store.setTempo(120);
  store.togglePlay();
  ASSERT_TRUE(store.playing());
  const double start = sink.nowSec + 0.06;
  for (int i = 0; i < 40; ++i) advance(100);  // 4 s: two bars
  ASSERT_FALSE(sink.notes.empty());
  // Every note sent so far lies within the look-ahead, none before the start.
  for (const HeardNote& n : sink.notes) {
    EXPECT_GE(n.at, start - 0.05);
    EXPECT_LE(n.at, sink.nowSec + 0.5);
  }
  EXPECT_EQ(store.currentBar(), 1);  // 3.94 s after the first beat at 2 s a bar
  advance(200);
  EXPECT_EQ(store.currentBar(), 2);
  store.stop();
  EXPECT_GE(sink.allOffs, 1);
}

TEST_F(ChartView, APendingEditIsSavedToTheChartItWasMadeIn) {
  const QString first = writeChart("first", "C |D Z");
  const QString second = writeChart("second", "E |F Z");
  store.setUri(first);
  std::vector<ChartCell> cells = tokenizeIrealMusic("G |A |B Z");
  store.applyCells(cells);
  EXPECT_TRUE(store.canUndo());
  // The view moves on before the save's 600 ms are up.
  store.setUri(second);
  EXPECT_EQ(readChart(first).cells, cells);
  EXPECT_EQ(readChart(second).cells, tokenizeIrealMusic("E |F Z"));
  EXPECT_EQ(store.barCount(), 2);
  EXPECT_FALSE(store.canUndo());

  // Undo restores the cells and saves them when the view goes.
  store.applyCells(tokenizeIrealMusic("C |C |C Z"));
  store.undo();
  EXPECT_TRUE(store.canRedo());
  store.saveNow();
  EXPECT_EQ(readChart(second).cells, tokenizeIrealMusic("E |F Z"));
}

TEST_F(ChartView, AnEditMadeOnAFullDiskIsKeptAndSavedOnceThereIsRoom) {
  const QString path = writeChart("full", "C |D Z");
  store.setSaveTimer(timers.make());
  int failing = 2;  // the timer's save and the one at Done
  store.setChartWriter([&](const QString& p, const ChartFile& c) -> tq::Status {
    if (failing > 0 && failing--) return tq::fail("cannot write " + p.toStdString() + ".tmp: " + std::strerror(ENOSPC));
    return writeChartFile(files, p, c);
  });
  std::vector<QString> messages;
  QObject::connect(&store, &ChartViewStore::saveFailed, [&](const QString& m) { messages.push_back(m); });
  store.setUri(path);
  const std::vector<ChartCell> cells = tokenizeIrealMusic("G |A |B Z");
  store.applyCells(cells);
  advance(CHART_SAVE_DELAY_MS);
  EXPECT_TRUE(store.savePending());
  EXPECT_EQ(readChart(path).cells, tokenizeIrealMusic("C |D Z"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("the disk is full")) << messages[0].toStdString();
  EXPECT_FALSE(messages[0].contains("No space left") || messages[0].contains("Quota")) << messages[0].toStdString();
  store.saveNow();  // Done, still full: kept, and the user is not told twice
  EXPECT_TRUE(store.savePending());
  EXPECT_EQ(messages.size(), 1u);
  advance(CHART_SAVE_RETRY_MS);  // room again
  EXPECT_FALSE(store.savePending());
  EXPECT_EQ(readChart(path).cells, cells);
}

TEST_F(ChartView, ViewPreferencesComeFromStorageAndBadValuesAreIgnored) {
  ASSERT_TRUE(kv.set(CHART_BARS_KEY, "3").ok());
  ASSERT_TRUE(kv.set(CHART_BARNUMS_KEY, "sideways").ok());
  ASSERT_TRUE(kv.set(CHART_SCALE_KEY, "9").ok());
  ChartViewStore other;
  other.setStorage(&kv);
  EXPECT_EQ(other.barsPerRow(), 3);
  EXPECT_EQ(other.barNumbers(), "row");
  EXPECT_EQ(other.zoom(), 1);
  other.cycleBarNumbers();
  EXPECT_EQ(kv.get(CHART_BARNUMS_KEY), QString("all"));
}

TEST_F(ChartView, GridPaintsBarsInInkAndTheDeltaFromBravura) {
  store.setUri(writeChart("ink", "[*AC^7 |F#-7b5/C |C7#9b13 |x ]"));
  store.tapBar(0);
  QImage image(800, int(store.gridHeight()) + 10, QImage::Format_ARGB32_Premultiplied);
  image.fill(PAGE_COLOR);
  {
    QPainter p(&image);
    paintGrid(p, store);
  }
  auto inkIn = [&](const QRectF& r) {
    int dark = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x)
        if (qGray(image.pixel(x, y)) < 100) ++dark;
    return dark;
  };
  for (int bar = 0; bar < 3; ++bar) {
    const BarLayout& laid = store.layoutOf(bar);
    const QPointF o = store.barOrigin(bar);
    EXPECT_GT(inkIn(laid.chords[0].box.translated(o)), 20) << bar;
  }
  // The delta alone draws ink.
  QImage delta(60, 60, QImage::Format_ARGB32_Premultiplied);
  delta.fill(Qt::white);
  {
    QPainter p(&delta);
    EXPECT_NEAR(drawJazzText(p, "Δ", 5, 45, 40, INK), 0.777 * 40, 1e-9);
  }
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) dark += qGray(delta.pixel(x, y)) < 100;
  EXPECT_GT(dark, 30);
}

TEST_F(ChartView, ACountInClicksTheBarAndThePianoStartsOnItsZero) {
  store.setUri(writeChart("count", "C |F |G |C Z"));
  store.setTempo(120);
  store.setCountInBars(1);
  const double start = sink.nowSec + CHART_COUNT_IN_LEAD_SEC;
  store.togglePlay();
  EXPECT_TRUE(store.countingIn());
  // One bar of four at 0.5 s and the two tail clicks, the bars' first beats accented.
  ASSERT_EQ(clicks.size(), 6u);
  for (size_t k = 0; k < clicks.size(); ++k) {
    EXPECT_NEAR(clicks[k].second, start + 0.5 * double(k), 1e-9) << k;
    EXPECT_EQ(clicks[k].first, k % 4 == 0 ? 2 : 1) << k;
  }
  // Nothing sounds before the zero, 2.35 s from now; the first chord sounds on it.
  for (int i = 0; i < 23; ++i) advance(100);
  EXPECT_TRUE(played.empty());
  advance(100);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(store.currentBar(), 0);
  // Bar two comes two seconds after the zero.
  for (int i = 0; i < 18; ++i) advance(100);
  EXPECT_EQ(store.currentBar(), 0);
  advance(200);
  EXPECT_EQ(store.currentBar(), 1);
  advance(1000);
  EXPECT_FALSE(store.countingIn());  // ended with its tail
}

TEST_F(ChartView, TheMetronomeItBorrowsLoadsItsClickSoundsBeforeACountInNeedsThem) {
  // Without it a count-in before any metronome start plays silence: the sounds load on request.
  tq::metronome::test::FakeEngine engine;
  tq::test_support::FakeClock clock;
  auto transport = tq::metronome::test::unsavedTransport(engine, clock);
  store.setTransportObject(transport.get());
  EXPECT_NE(std::find(engine.calls.begin(), engine.calls.end(), "prepareClicks"), engine.calls.end());
  store.setTransportObject(nullptr);
}

// A view made anew in the other layout comes before the old one goes: the old one must not take the
// chart's tempo and meter back from it.
TEST_F(ChartView, TheChartsOwnTempoHoldsWhenTheOldViewGoesAfterTheNewOne) {
  tq::metronome::test::FakeEngine engine;
  tq::test_support::FakeClock clock;
  auto transport = tq::metronome::test::unsavedTransport(engine, clock);
  transport->setMetronome(QVariantMap{{"bpm", 120}});
  ChartFile chart;
  chart.title = "Own tempo";
  chart.bpm = 130;
  chart.cells = tokenizeIrealMusic("T34C |F |G |C Z");
  const QString path = "opfs://Documents/scores/own-tempo.ireal.json";
  ASSERT_TRUE(files.writeAsString(path, QString::fromStdString(chartFileText(chart))).ok());
  auto before = std::make_unique<ChartViewStore>();
  wire(*before);
  before->setTransportObject(transport.get());
  before->setUri(path);
  EXPECT_EQ(before->tempo(), 130);
  ChartViewStore after;
  wire(after);
  after.setUri(path);
  after.setTransportObject(transport.get());
  before.reset();
  EXPECT_EQ(after.tempo(), 130);
  ASSERT_TRUE(transport->scoreTimeSig());
  EXPECT_EQ(transport->scoreTimeSig()->beatsPerBar, 3);
  after.setTransportObject(nullptr);
  EXPECT_EQ(transport->bpm(), 120);
  EXPECT_FALSE(transport->scoreTimeSig());
}

TEST_F(ChartView, AViewRemadeInTheOtherLayoutWhilePlayingPlaysOnFromItsBarAtOnce) {
  const QString chart = writeChart("resume", "C |F |G |C |F |G Z");
  clearChartResume();
  struct Case {
    const char* again;  // the layout the view is made in again
    int afterMs;
    bool resumes;
  };
  for (const Case& c : {Case{"phone", 500, true}, Case{"desktop", 500, false}, Case{"phone", 2500, false}}) {
    {
      ChartViewStore before;
      wire(before);
      before.setLayoutMode("desktop");
      before.setUri(chart);
      before.setTempo(120);
      before.setCountInBars(1);
      before.tapBar(2);
      before.togglePlay();  // the count-in first
      for (int i = 0; i < 25; ++i) {
        clock.advance(100);
        sink.nowSec += 0.1;
        timers.advance(100);
        before.pump();
        before.frame();
      }
      ASSERT_TRUE(before.playing()) << c.again;
      ASSERT_EQ(before.currentBar(), 2);
    }
    clock.advance(c.afterMs);
    ChartViewStore after;
    wire(after);
    after.setCountInBars(1);
    after.setUri(chart);
    after.setLayoutMode(c.again);  // either order of the two
    EXPECT_EQ(after.playing(), c.resumes) << c.again << " " << c.afterMs;
    EXPECT_FALSE(after.countingIn()) << "no count-in on a resume";
    if (c.resumes) EXPECT_EQ(after.currentBar(), 2);
    after.stop();
  }
  // The view of the new layout may come before the old one goes: it waits for the point.
  {
    auto before = std::make_unique<ChartViewStore>();
    wire(*before);
    before->setLayoutMode("phone");
    before->setUri(chart);
    before->setTempo(120);
    before->setCountInBars(0);
    before->tapBar(4);
    before->togglePlay();
    ASSERT_TRUE(before->playing());
    ChartViewStore after;
    wire(after);
    after.setLayoutMode("desktop");
    after.setUri(chart);
    EXPECT_FALSE(after.playing());
    clock.advance(200);
    before.reset();
    EXPECT_TRUE(after.playing());
    EXPECT_EQ(after.currentBar(), 4);
    after.stop();
  }
  // Stop forgets a point left behind.
  const double now = clock.monotonicMs() / 1000.0;
  saveChartResume({chart, "desktop", 3, now});
  store.stop();
  EXPECT_FALSE(takeChartResume(chart, "phone", now));
}

TEST_F(ChartView, StoppingDuringTheCountInCancelsItsClicksAndStartsNothing) {
  store.setUri(writeChart("cancel", "C |F Z"));
  store.setCountInBars(2);
  store.togglePlay();
  ASSERT_TRUE(store.countingIn());
  advance(300);
  store.togglePlay();
  EXPECT_FALSE(store.countingIn());
  EXPECT_EQ(clickCancels, 1);
  for (int i = 0; i < 80; ++i) advance(100);
  EXPECT_FALSE(store.playing());
  EXPECT_TRUE(played.empty());
}

TEST_F(ChartView, TheBandStartsOnTheCountInsZeroAndNotBefore) {
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) { done(true); };
  store.setBandPort(port);
  store.setUri(writeChart("band-count", "C7 |F7 |C7 |G7 Z", "C", "Medium Swing"));
  ASSERT_TRUE(store.bandActive());
  store.setTempo(120);
  store.setCountInBars(1);
  const double zero = sink.nowSec + CHART_COUNT_IN_LEAD_SEC + 2.0;
  store.togglePlay();
  for (int i = 0; i < 40; ++i) advance(100);
  ASSERT_TRUE(store.playing());
  ASSERT_FALSE(sink.notes.empty());
  double first = 1e9;
  for (const HeardNote& n : sink.notes) first = std::min(first, n.at);
  // The band's humanising moves a note by at most 25 ms.
  EXPECT_GE(first, zero - 0.026);
  EXPECT_LE(first, zero + 0.026);
}

namespace {

class CountInChipTest : public tq::kit::KitControlsTest {};

void textsUnder(QQuickItem* item, QStringList& out) {
  if (item->inherits("QQuickText")) out << item->property("text").toString();
  for (QQuickItem* child : item->childItems()) textsUnder(child, out);
}

QColor fillOf(QQuickItem* option) {
  for (QQuickItem* child : option->childItems()) {
    if (child->inherits("QQuickRectangle")) return child->property("color").value<QColor>();
    if (QColor c = fillOf(child); c.isValid()) return c;
  }
  return {};
}

}  // namespace

TEST_F(CountInChipTest, NamesItsChoicesFillsTheChosenOneAndReportsAPress) {
  registerChartViewTypes();
  QQuickItem* chip = load("import Tarvello.ScoreTakes\nScoreCountInChip { value: 1 }");
  ASSERT_TRUE(chip);
  QStringList texts;
  textsUnder(chip, texts);
  EXPECT_EQ(texts, (QStringList{"Count-in", "Off", "1", "2"}));
  QQuickItem* off = find(chip, "tap:count-in-0");
  QQuickItem* one = find(chip, "tap:count-in-1");
  QQuickItem* two = find(chip, "tap:count-in-2");
  ASSERT_TRUE(off && one && two);
  EXPECT_NE(fillOf(one).alpha(), 0);
  EXPECT_EQ(fillOf(off).alpha(), 0);
  QSignalSpy changed(chip, SIGNAL(change(int)));
  click(two);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
}

TEST_F(ChartView, TypingSolfegeAtTheCursorInsertsTheChordAndSavesItAfterTheQuietSpell) {
  store.setSaveTimer(timers.make());
  const QString path = writeChart("typed", "[C   |F   Z", "Eb");
  store.setUri(path);
  ASSERT_EQ(store.requestEdit(), "ask");  // an imported chart is not the user's own yet
  store.editInPlace();
  ASSERT_TRUE(store.editing());
  EXPECT_EQ(readChart(path).userChart, true);

  store.placeCursor(1, 4);
  ASSERT_TRUE(store.insertTyped("sib m7", -1));
  EXPECT_EQ(store.measures()[1].chords.back().root + store.measures()[1].chords.back().qual, "Bb-7");
  // The cursor goes one beat on.
  EXPECT_EQ(store.cursorBar(), 1);
  EXPECT_EQ(store.cursorEighth(), 6);
  // More edits within 600 ms of each other keep the file as it was.
  timers.advance(400);
  ASSERT_TRUE(store.insertTyped("la bemolle 7", -1));
  timers.advance(599);
  EXPECT_NE(readChart(path).cells, store.chart()->cells);
  timers.advance(1);
  const ChartFile saved = readChart(path);
  EXPECT_EQ(saved.cells, store.chart()->cells);
  EXPECT_EQ(saved.userChart, true);
  EXPECT_EQ(saved.key, "Eb");
  // A text that does not read takes the highlighted suggestion, else nothing happens.
  store.placeCursor(0, 0);
  ASSERT_TRUE(store.insertTyped("Gmi", 2));  // G-, G-6, G-7, ...
  EXPECT_EQ(store.measures()[0].chords[0].root + store.measures()[0].chords[0].qual, "G-7");
  EXPECT_FALSE(store.insertTyped("qqq", 0));
}

TEST_F(ChartView, UndoAndRedoWalkBackAndForthAHundredEdits) {
  store.setSaveTimer(timers.make());
  const QString path = writeChart("hundred", "[C   Z");
  store.setUri(path);
  store.editInPlace();
  const std::vector<ChartCell> start = store.chart()->cells;
  std::vector<std::vector<ChartCell>> states{start};
  for (int i = 0; i < 101; ++i) {
    ASSERT_TRUE(store.insertBarAfter()) << i;
    states.push_back(store.chart()->cells);
  }
  EXPECT_EQ(store.barCount(), 102);
  // The oldest of 101 edits is gone: a hundred steps back is the state after the first.
  int undone = 0;
  while (store.canUndo()) {
    store.undo();
    ++undone;
    ASSERT_EQ(store.chart()->cells, states[states.size() - 1 - static_cast<size_t>(undone)]) << undone;
  }
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(store.barCount(), 2);
  int redone = 0;
  while (store.canRedo()) {
    store.redo();
    ++redone;
  }
  EXPECT_EQ(redone, 100);
  EXPECT_EQ(store.chart()->cells, states.back());
  // A new edit after an undo drops the redo stack.
  store.undo();
  ASSERT_TRUE(store.toggleSegno());
  EXPECT_FALSE(store.canRedo());
  timers.advance(600);
  EXPECT_EQ(readChart(path).cells, store.chart()->cells);
}

TEST_F(ChartView, ThePanelsMarksToggleAndStepThroughTheirChoices) {
  const QString path = writeChart("marks", "[C   |F   |G   |C   Z");
  ChartFile own = readChart(path);
  own.userChart = true;
  ASSERT_TRUE(files.writeAsString(path, QString::fromStdString(chartFileText(own))).ok());
  store.setUri(path);
  ASSERT_EQ(store.requestEdit(), "edit");
  store.placeCursor(2, 0);
  auto state = [&] { return store.cursorBarState(); };
  std::vector<int> counts;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store.cycleRepeatCount());
    counts.push_back(state().value("repeats").toInt());
  }
  EXPECT_EQ(counts, (std::vector<int>{3, 4, 6, 8, 0}));
  QStringList navs;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(store.cycleNav());
    navs << state().value("nav").toString();
  }
  EXPECT_EQ(navs, (QStringList{"DC", "DC.Fine", "DC.Coda", "DS", "DS.Fine", "DS.Coda", ""}));
  ASSERT_TRUE(store.toggleCoda());
  store.placeCursor(3, 0);
  EXPECT_EQ(state().value("codaBars").toInt(), 1);
  EXPECT_FALSE(state().value("coda").toBool());
  ASSERT_TRUE(store.toggleSection("B"));
  EXPECT_EQ(state().value("section").toString(), "B");
  ASSERT_TRUE(store.toggleSection("B"));
  EXPECT_EQ(state().value("section").toString(), "");
  // "+ Bar before" keeps the cursor on its bar; deleting leaves it on the bar now there.
  ASSERT_TRUE(store.insertBarBefore());
  EXPECT_EQ(store.cursorBar(), 4);
  EXPECT_EQ(store.barCount(), 5);
  ASSERT_TRUE(store.deleteCursorBar());
  EXPECT_EQ(store.cursorBar(), 3);
  ASSERT_TRUE(store.setBarMeter("7/8", QVariantList{3, 2, 2}));
  EXPECT_EQ(state().value("meter").toString(), "7/8");
  EXPECT_EQ(state().value("eighths").toInt(), 7);
  // The key picker names every key from the written one; +7 is shown as -5.
  const QVariantList rows = store.keyRows();
  ASSERT_EQ(rows.size(), 12);
  EXPECT_EQ(rows[0].toMap().value("note").toString(), "original");
  EXPECT_EQ(rows[2].toMap().value("note").toString(), "+2");
  EXPECT_EQ(rows[7].toMap().value("note").toString(), "-5");
  store.leaveEdit();
  EXPECT_EQ(readChart(path).cells, store.chart()->cells);  // Done saves at once
}

TEST_F(ChartView, EditKeysStepTheCursorAndLeaveOnlyWhenTheFieldIsNotTyping) {
  const QString path = writeChart("keys", "[C   |F   |G   Z");
  store.setUri(path);
  store.editInPlace();
  store.placeCursor(1, 0);
  EXPECT_EQ(store.editorKey(Qt::Key_Left, false, false, true, false), "eighthBack");
  EXPECT_EQ(store.cursorBar(), 0);
  EXPECT_EQ(store.cursorEighth(), 7);
  EXPECT_EQ(store.editorKey(Qt::Key_Right, false, false, false, true), "barOn");
  EXPECT_EQ(store.cursorBar(), 1);
  EXPECT_EQ(store.cursorEighth(), 0);
  // Typed text keeps its arrows and its space; the list takes up, down and Enter.
  EXPECT_EQ(store.editorKey(Qt::Key_Left, false, true, true, false), "");
  EXPECT_EQ(store.editorKey(Qt::Key_Space, false, false, true, false), "");
  EXPECT_EQ(store.editorKey(Qt::Key_Down, true, true, true, false), "highlightDown");
  EXPECT_EQ(store.editorKey(Qt::Key_Return, true, true, true, false), "insertHighlighted");
  EXPECT_EQ(store.cursorBar(), 1);
  EXPECT_EQ(store.editorKey(Qt::Key_Escape, false, false, true, false), "");
  EXPECT_TRUE(store.editing());
  EXPECT_EQ(store.editorKey(Qt::Key_Escape, false, false, false, false), "leave");
  EXPECT_FALSE(store.editing());
}

namespace {

// The takes as the view asks them to play: each timed start, untimed start, re-sync and pause.
struct TakesLog {
  struct Call {
    std::string what;
    double musicalSec = 0, at = 0;
  };
  std::vector<Call> calls;
  bool loaded = true, recording = false;
  double baseGain = 1;
  std::vector<double> busGains;
  TakesPort port() {
    TakesPort p;
    p.loaded = [this] { return loaded; };
    p.recording = [this] { return recording; };
    p.playAt = [this](double m, double at) { calls.push_back({"playAt", m, at}); };
    p.play = [this](double m) { calls.push_back({"play", m, 0}); };
    p.pause = [this] { calls.push_back({"pause", 0, 0}); };
    p.sync = [this](double m, double now) { calls.push_back({"sync", m, now}); };
    p.baseGain = [this] { return baseGain; };
    p.setBusGain = [this](double g) { busGains.push_back(g); };
    return p;
  }
  std::vector<Call> of(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.what == what) out.push_back(c);
    return out;
  }
};

}  // namespace

TEST_F(ChartView, TheTakesStartWithTheBandFromItsBarAndKeepInStepThroughChorusesAndLoops) {
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) { done(true); };
  store.setBandPort(port);
  TakesLog takes;
  store.setTakesPort(takes.port());
  store.setUri(writeChart("takes", "C7 |F7 |C7 |G7 Z", "C", "Medium Swing"));
  store.setTempo(120);  // 2 s a bar, 8 s a chorus

  // From bar 3 without a count-in: the takes start on the band's first beat at bar 3's second.
  store.tapBar(2);
  const double first = sink.nowSec + 0.06;
  store.togglePlay();
  ASSERT_EQ(takes.of("playAt").size(), 1u);
  EXPECT_NEAR(takes.of("playAt")[0].musicalSec, 4.0, 1e-9);
  EXPECT_NEAR(takes.of("playAt")[0].at, first, 1e-9);
  // Every half second they are told where the music is; past the chorus's end the take goes on.
  for (int i = 0; i < 60; ++i) advance(100);  // 6 s: into the second chorus
  const auto syncs = takes.of("sync");
  ASSERT_GE(syncs.size(), 10u);
  ASSERT_LE(syncs.size(), 13u);
  for (const auto& s : syncs) EXPECT_NEAR(s.musicalSec, 4.0 + (s.at - first), 1e-6);
  EXPECT_GT(syncs.back().musicalSec, 8.0);
  store.stop();
  EXPECT_EQ(takes.calls.back().what, "pause");

  // After a count-in they start on its zero; a loop over bars 2-3 brings them back at its end.
  takes.calls.clear();
  store.setLoop(1, 2);
  store.setCountInBars(1);
  const double zero = sink.nowSec + CHART_COUNT_IN_LEAD_SEC + 2.0;
  store.togglePlay();
  for (int i = 0; i < 20; ++i) advance(100);  // the go point: the band is made ready
  ASSERT_EQ(takes.of("playAt").size(), 1u);
  EXPECT_NEAR(takes.of("playAt")[0].musicalSec, 2.0, 1e-9);
  EXPECT_NEAR(takes.of("playAt")[0].at, zero, 1e-9);
  for (int i = 0; i < 50; ++i) advance(100);  // 4.65 s after the zero: the loop came back once
  bool cameBack = false;
  for (const auto& s : takes.of("sync")) {
    const double into = s.at - zero;
    ASSERT_GE(into, 0);  // nothing before the music begins
    const double expected = 2.0 + std::fmod(into, 4.0);
    EXPECT_NEAR(s.musicalSec, expected, 1e-6) << into;
    if (into >= 4.0 && into < 4.1) cameBack = true;  // within a frame of the loop's return
  }
  EXPECT_TRUE(cameBack);
}

TEST_F(ChartView, TheTakesMixGatesTheChartsOwnSoundAndARecordingHoldsPlayBack) {
  TakesLog takes;
  takes.baseGain = 0;
  std::vector<double> gates;
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) { done(true); };
  port.baseGate = [&](double g) { gates.push_back(g); };
  // The mixer's recordings strip is the takes' fader, followed as it moves.
  double recordings = 0.5;
  std::function<void()> mixMoved;
  port.recordingsGain = [&] { return recordings; };
  port.watchMix = [&](QObject*, std::function<void()> changed) {
    mixMoved = std::move(changed);
    return QMetaObject::Connection();
  };
  store.setBandPort(port);
  store.setTakesPort(takes.port());
  ASSERT_FALSE(gates.empty());
  EXPECT_EQ(gates.back(), 0);
  takes.baseGain = 1;
  store.takesMixChanged();
  EXPECT_EQ(gates.back(), 1);
  // Sent once, not again on every change of the takes (their player reports its position so).
  EXPECT_EQ(takes.busGains, std::vector<double>{0.5});
  ASSERT_TRUE(mixMoved);
  recordings = 0;  // muted in the mixer
  mixMoved();
  EXPECT_EQ(takes.busGains.back(), 0);

  // The piano alone: muted by the mix it plays nothing, and the takes start at once where it starts.
  store.setBandPort(std::nullopt);
  store.setUri(writeChart("gated", "C |F |G |C Z"));
  store.setTempo(120);
  takes.baseGain = 0;
  store.tapBar(1);
  store.togglePlay();
  ASSERT_TRUE(store.playing());
  advance(2500);
  EXPECT_TRUE(played.empty());
  ASSERT_FALSE(takes.of("play").empty());
  EXPECT_NEAR(takes.of("play")[0].musicalSec, 2.0, 1e-9);
  takes.baseGain = 1;
  store.takesMixChanged();
  advance(2000);
  EXPECT_FALSE(played.empty());
  store.stop();

  // Takes not yet loaded join the chart when they are.
  takes.calls.clear();
  takes.loaded = false;
  store.togglePlay();
  EXPECT_TRUE(takes.calls.empty());
  takes.loaded = true;
  store.takesMixChanged();
  ASSERT_EQ(takes.of("play").size(), 1u);
  store.stop();

  // While a take is recorded the chart does not play; the take's bar is shown.
  takes.recording = true;
  store.togglePlay();
  EXPECT_FALSE(store.playing());
  store.followRecordingBar(3);
  EXPECT_EQ(store.currentBar(), 3);
  store.followRecordingBar(9);  // past the chart: ignored
  EXPECT_EQ(store.currentBar(), 3);
  // When the take ends playing starts again from the start bar.
  takes.recording = false;
  store.followRecordingBar(-1);
  EXPECT_EQ(store.currentBar(), -1);
  store.togglePlay();
  EXPECT_EQ(store.currentBar(), store.startBar());
}

TEST_F(ChartView, InEditModeRRecordsAndTTapsTheTempoUnlessTheFieldIsTyping) {
  store.setUri(writeChart("keys", "C |F |G |C Z"));
  store.enterEditAtStart();
  QSignalSpy record(&store, &ChartViewStore::recordWanted), tap(&store, &ChartViewStore::tapTempoWanted);
  EXPECT_EQ(store.editorKey(Qt::Key_R, false, false, false, false), "record");
  EXPECT_EQ(store.editorKey(Qt::Key_T, false, false, false, false), "tapTempo");
  // The field keeps its letters.
  EXPECT_EQ(store.editorKey(Qt::Key_R, false, false, true, false), "");
  EXPECT_EQ(store.editorKey(Qt::Key_T, false, true, false, false), "");
  EXPECT_EQ(record.count(), 1);
  EXPECT_EQ(tap.count(), 1);
}
