// Chart exports: the iReal page read back by this program's own link reader, the names, the
// offline bounce and its lengths, the failures told as the sheet tells them, and a four-chorus MP3
// rendered by the real engine and measured with ffprobe.
#include "chartview/chart_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "assets/app_assets.h"
#include "audio/engine.h"
#include "audio/loader.h"
#include "audio/renders.h"
#include "audiograph/context.h"
#include "charts/ireal_link.h"
#include "charts/ireal_music.h"
#include "chartview/chart_view_store.h"
#include "foundation/app_files.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::chartview;
using namespace tq::charts;

namespace {

constexpr const char* kTune =
    "{*AT44C^7 A-7 |D-7 G7 }[*BF^7 |Bb7(E7) |N1E-7 A7 }|N2D-7 G7 Z";

class NullSink final : public band::NoteSink {
 public:
  void noteOn(band::Instrument, int, int, double, double) override {}
  void allOff() override {}
  double now() override { return 0; }
};

struct ExportRig {
  QTemporaryDir dir;
  webview::PrivateFileSystem privateFiles{dir.path().toStdString()};
  foundation::AppFiles files{&privateFiles};
  std::unique_ptr<webview::KeyValueStore> kv =
      webview::KeyValueStore::open(std::filesystem::path(dir.path().toStdString()) / "kv.json").value();
  NullSink sink;
  ChartViewStore view;

  ExportRig() {
    test_support::qtApp();
    view.setStorage(kv.get());
    view.setFiles(&files);
    view.setFrameDriven(false);
    BandPort band;
    band.sink = &sink;
    band.prepare = [](std::function<void(bool)> done) { done(true); };
    view.setBandPort(band);
  }
  QString chart(const char* music, const QString& title = "Blue Tune", const QString& key = "C") {
    ChartFile c;
    c.title = title;
    c.composer = "Ada Lane";
    c.key = key;
    c.style = "Medium Swing";
    c.bpm = 140;
    c.cells = tokenizeIrealMusic(QString::fromUtf8(music));
    const QString path = "opfs://Documents/scores/" + title + ".ireal.json";
    EXPECT_TRUE(files.writeAsString(path, QString::fromStdString(chartFileText(c))).ok());
    return path;
  }
};

}  // namespace

TEST(ChartExport, ThePageHoldsALinkThatReadsBackToTheSameChart) {
  ExportRig rig;
  ChartFile chart;
  chart.title = "Blue Tune";
  chart.composer = "Ada Lane";
  chart.key = "Eb";
  chart.style = "Medium Swing";
  chart.bpm = 140;
  chart.cells = tokenizeIrealMusic(kTune);
  const auto path = writeIrealHtmlFile(rig.files, chart, CHART_EXPORT_CACHE, "a/b:c");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "opfs://Caches/exports/a-b-c.html");
  const auto page = rig.files.readAsString(*path);
  ASSERT_TRUE(page.ok());
  const auto read = parseIrealPlaylist(*page);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->songs.size(), 1u);
  const IrealSong& song = read->songs[0];
  EXPECT_EQ(song.title, chart.title);
  EXPECT_EQ(song.composer, chart.composer);
  EXPECT_EQ(song.key, chart.key);
  EXPECT_EQ(song.style, chart.style);
  EXPECT_EQ(song.bpm, 140);
  EXPECT_EQ(song.cells, chart.cells);
  EXPECT_EQ(cellsToIrealMusic(song.cells), cellsToIrealMusic(chart.cells));

  // The name falls back to the title, then to "chart"; spaces are percent-encoded in the path.
  EXPECT_EQ(*writeIrealHtmlFile(rig.files, chart, CHART_EXPORT_CACHE, "  "), "opfs://Caches/exports/Blue%20Tune.html");
  chart.title.clear();
  EXPECT_EQ(*writeIrealHtmlFile(rig.files, chart, CHART_EXPORT_CACHE, {}), "opfs://Caches/exports/chart.html");
}

TEST(ChartExport, NamesFollowTheTitleStyleAndChoruses) {
  struct Case {
    const char* title;
    std::optional<QString> style;
    int choruses;
    bool audio;
    const char* name;
  } cases[] = {
      {"Blue Tune", QStringLiteral("Medium Swing"), 2, true, "Blue Tune (Medium Swing 2x)"},
      {"Blue Tune", QStringLiteral("Medium Swing"), 1, true, "Blue Tune (Medium Swing)"},
      {"Blue Tune.ireal", std::nullopt, 3, true, "Blue Tune (3x)"},
      {"Blue Tune", QStringLiteral("Bossa Nova"), 4, false, "Blue Tune"},
      {"", std::nullopt, 1, true, "chart"},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestChartExportName(c.title, c.style, c.choruses, c.audio), c.name) << c.title;
  EXPECT_EQ(chartExportStem(" a//b\\:c ", "export"), "a-b-c");
  EXPECT_EQ(chartExportStem(":/", "export"), "-");
  EXPECT_EQ(chartExportStem("   ", "export"), "export");
  EXPECT_EQ(chartExportStem(QString::fromUtf16(u"Blue \u202elmth.exe"), "export"), "Blue lmth.exe");
  EXPECT_LE((chartExportStem(QString(400, u'x'), "export") + ".html").toUtf8().size(), 255);
}

TEST(ChartExport, ChorusesCoverTheLongestAudibleTake) {
  EXPECT_EQ(coveringChoruses(30, 95), 4);
  EXPECT_EQ(coveringChoruses(30, 600), 12);
  EXPECT_EQ(coveringChoruses(30, 0), 1);
  EXPECT_EQ(coveringChoruses(0, 95), 1);
  // A muted take does not count; offsets count as the take sits against the band.
  EXPECT_DOUBLE_EQ(longestAudibleTakeSec({{"a", 100, 10, 2, 1}, {"b", 300, 0, 0, 0}, {"c", 50, 60, 5, 0.5}}), 92);
}

TEST(ChartExport, TheBounceLastsItsChorusesAndEachInstrumentCanBeLeftOut) {
  // Two bars repeated and two more: six bars of four quarters; in 6/8 a bar is three quarters.
  EXPECT_NEAR(chorusSeconds(cellsToMeasures(tokenizeIrealMusic("{C |F }[G |C Z")), 140, 1), 6 * 4 * 60.0 / 140, 1e-9);
  EXPECT_NEAR(chorusSeconds(cellsToMeasures(tokenizeIrealMusic("T68[C |F |G |C Z")), 90, 0.5), 4 * 3 * 60.0 / 90, 1e-9);
  EXPECT_EQ(chorusSeconds({}, 140), 0);
  const auto measures = cellsToMeasures(tokenizeIrealMusic(kTune));
  const double chorus = chorusSeconds(measures, 140, 1);

  BounceOptions o;
  o.measures = measures;
  o.style = "swing";
  o.seed = "a|0";
  o.bpm = 140;
  o.chorusCount = 4;
  const BounceResult bounce = bounceArrangement(o);
  ASSERT_FALSE(bounce.notes.empty());
  EXPECT_NEAR(bounce.chorusSec, chorus, 1e-9);
  EXPECT_NEAR(bounce.musicSec, 4 * chorus, 1e-9);
  EXPECT_TRUE(std::is_sorted(bounce.notes.begin(), bounce.notes.end(),
                             [](const BouncedNote& a, const BouncedNote& b) { return a.atSec < b.atSec; }));
  EXPECT_GE(bounce.notes.front().atSec, 0);
  const double bar = 4 * 60.0 / 140;
  EXPECT_NEAR(bounceDurationSec(bounce), 4 * chorus + bar + 2.5, 0.01 * (4 * chorus + 2.5));
  // The fourth chorus is played, and its last fill leads into a final hit on the next downbeat that
  // rings a bar: a crash and the bass drum, the bass and a piano chord on C, the tune's first chord, as
  // its last is the G7 that leads back to it.
  std::vector<BouncedNote> last;
  for (const BouncedNote& n : bounce.notes)
    if (std::abs(n.atSec - (bounce.zeroSec + 4 * chorus)) < 1e-6) last.push_back(n);
  ASSERT_GE(last.size(), 5u);
  EXPECT_DOUBLE_EQ(bounce.notes.back().atSec, last.front().atSec);
  EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const BouncedNote& n) { return n.inst == band::Instrument::drums && n.note == 49; }));
  for (const BouncedNote& n : last) {
    if (n.inst == band::Instrument::bass) EXPECT_EQ(n.note % 12, 0) << "the bass on C";
    if (n.inst != band::Instrument::drums || n.note == 49) EXPECT_NEAR(n.durSec, bar, 1e-6);
  }
  EXPECT_GT(std::count_if(last.begin(), last.end(), [](const BouncedNote& n) { return n.inst == band::Instrument::piano; }), 2);

  // The same chart, style and seed give the same notes; without the drums none are drums.
  EXPECT_EQ(bounceArrangement(o).notes.size(), bounce.notes.size());
  o.instruments.drums = false;
  const BounceResult noDrums = bounceArrangement(o);
  ASSERT_FALSE(noDrums.notes.empty());
  EXPECT_TRUE(std::none_of(noDrums.notes.begin(), noDrums.notes.end(),
                           [](const BouncedNote& n) { return n.inst == band::Instrument::drums; }));
}

TEST(ChartExport, FailuresAreToldAsTheSheetTellsThem) {
  ExportRig rig;
  rig.view.setUri(rig.chart(kTune));
  rig.view.setStyle("swing");
  ASSERT_TRUE(rig.view.bandActive());
  std::vector<std::pair<bool, QString>> endings;
  std::optional<audio::ArrangementRenderRequest> rendered;
  bool banks = true;
  band::ArrangerMixer::Snapshot mix;
  ChartExportDeps deps;
  deps.files = &rig.files;
  deps.prepareBand = [&](std::function<void(bool)> done) { done(banks); };
  deps.mix = [&] { return mix; };
  deps.render = [&](const audio::ArrangementRenderRequest& q, std::function<void(std::optional<audio::RenderResult>)> done) {
    rendered = q;
    done(std::nullopt);
  };
  std::function<void(const Json&)> progress;
  deps.progress = [&](std::function<void(const Json&)> listener) {
    progress = std::move(listener);
    return [&] { progress = nullptr; };
  };
  ChartExporter exporter(deps);
  QObject::connect(&exporter, &ChartExporter::finished, [&](bool ok, const QString& m) { endings.emplace_back(ok, m); });

  banks = false;
  exporter.runExport(&rig.view, "mp3", "x", 1, false);
  banks = true;
  mix.tracks[0].gain = mix.tracks[1].gain = mix.tracks[2].gain = 0;
  exporter.runExport(&rig.view, "mp3", "x", 1, false);
  mix.tracks[0].gain = mix.tracks[1].gain = mix.tracks[2].gain = 1;
  // A failed render tells the engine's last error; the listener goes when the export ends.
  deps.render = nullptr;
  ChartExporter reporting(ChartExportDeps{deps.files, nullptr, deps.prepareBand, deps.mix,
                                          [&](const audio::ArrangementRenderRequest& q, auto done) {
                                            rendered = q;
                                            progress(Json{{"phase", "error"}, {"message", "disk full"}});
                                            done(std::nullopt);
                                          },
                                          deps.progress, {}});
  QObject::connect(&reporting, &ChartExporter::finished, [&](bool ok, const QString& m) { endings.emplace_back(ok, m); });
  reporting.runExport(&rig.view, "mp3", "x", 4, false);
  EXPECT_FALSE(progress);

  ASSERT_EQ(endings.size(), 3u);
  EXPECT_EQ(endings[0], std::make_pair(false, QStringLiteral("The band’s sounds could not be loaded.")));
  EXPECT_EQ(endings[1], std::make_pair(false, QStringLiteral("There is nothing to render — the whole band is muted.")));
  EXPECT_EQ(endings[2], std::make_pair(false, QStringLiteral("disk full")));
  // The request asks for four choruses and the tail, less the ring the engine adds.
  ASSERT_TRUE(rendered);
  const double chorus = chorusSeconds(rig.view.measures(), rig.view.tempo(), 1);
  const double finalBar = 4 * 60.0 / rig.view.tempo();  // the final hit rings a bar
  EXPECT_NEAR(rendered->durSecTotal + ENGINE_RING_SEC, 4 * chorus + finalBar + 2.5, 0.01 * (4 * chorus + 2.5));
  EXPECT_EQ(rendered->format, "mp3");
  EXPECT_EQ(rendered->gains.size(), 3u);
}

TEST(ChartExport, AFourChorusMp3LastsItsChorusesAndTheTail) {
  ExportRig rig;
  test_support::FakeClock clock;
  audio::TarvelloAudio engine(
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, 48000)); }, clock);
  const std::filesystem::path root = rig.dir.path().toStdString();
  // The program's assets, and the drum bank that lies beside the program rather than in them.
  engine.setAssetReader([](std::string_view key) -> Result<audio::Bytes> {
    if (key != "/assets/soundfont/FluidR3-Arranger.sf2") return assets::appAssetBytes(key);
    QFile bank(QStringLiteral(TQ_TEST_BAND_BANK));
    if (!bank.open(QIODevice::ReadOnly)) return fail("no drum bank");
    const QByteArray bytes = bank.readAll();
    return audio::Bytes(bytes.begin(), bytes.end());
  });
  engine.setOpfsResolver([root](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
    auto p = root;
    for (const auto& s : parts) p /= s;
    return p;
  });
  // A short chart: four bars of 4/4 at 150.
  rig.view.setUri(rig.chart("[C^7 |A-7 |D-7 |G7 Z", "Short"));
  rig.view.setStyle("pop");
  rig.view.setTempo(150);
  std::optional<std::string> uri;
  bool done = false;
  ChartExportDeps deps;
  deps.files = &rig.files;
  deps.prepareBand = [&](std::function<void(bool)> ready) {
    engine.ensureAudioContext();
    engine.arranger().prepare({}, std::move(ready));
  };
  deps.mix = [] { return band::ArrangerMixer::Snapshot{}; };
  deps.render = [&](const audio::ArrangementRenderRequest& q, std::function<void(std::optional<audio::RenderResult>)> answer) {
    engine.renders().renderArrangement(q, [&, answer](std::optional<audio::RenderResult> r) {
      if (r) uri = r->uri;
      answer(std::nullopt);  // kept in the render files, where the test reads it
    });
  };
  ChartExporter exporter(deps);
  QObject::connect(&exporter, &ChartExporter::finished, [&](bool, const QString&) { done = true; });
  exporter.runExport(&rig.view, "mp3", "Short", 4, false);
  for (int i = 0; i < 120000 && !done; ++i) {
    engine.pump();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(uri) << "no render";
  auto parts = audio::opfsPathParts(*uri);
  ASSERT_TRUE(parts.ok());
  std::filesystem::path file = root;
  for (const auto& s : *parts) file /= s;
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_name", "-of", "default=nw=1",
                          QString::fromStdString(file.string())});
  ASSERT_TRUE(probe.waitForFinished(20000));
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  EXPECT_TRUE(out.contains("codec_name=mp3")) << out.toStdString();
  const double seconds = out.section("duration=", 1).section('\n', 0, 0).toDouble();
  const double chorus = chorusSeconds(rig.view.measures(), 150, 1);
  EXPECT_NEAR(chorus, 16 * 60.0 / 150, 1e-9);
  EXPECT_NEAR(seconds, 4 * chorus + 4 * 60.0 / 150 + 2.5, 0.01 * (4 * chorus + 2.5)) << out.toStdString();
}

TEST(ChartExport, TakesAndTheCountInArePlacedWhereTheySitAgainstTheBand) {
  BounceResult bounce;
  bounce.zeroSec = 0.02;  // the humanised first note lies 20 ms early
  bounce.secPerBeat = 0.5;
  bounce.chorusSec = 8;
  bounce.musicSec = 8;
  // Its music starts 1.2 s into its file, at bar 3 (4 s into the chart).
  const AudibleTake late{"opfs://Documents/recordings/take-1.wav", 9, 1.2, 4.0, 1};
  struct Case {
    const char* name;
    std::vector<AudibleTake> takes;
    double recGain;
    int countInBars;
    double preRoll, bandShift;
    std::vector<double> takeAt, takeGain;
    size_t clicks;
  } cases[] = {
      {"the band alone", {}, 1, 0, 0.02, 0, {}, {}, 0},
      {"a two-bar count-in: the band follows at its zero", {}, 1, 2, 4.0, 3.98, {}, {}, 8},
      {"a take from bar 3 lands at bar 3", {late}, 1, 0, 0.02, 0, {0.02 + 4 - 1.2}, {1}, 0},
      {"a take whose music starts later than the band's zero moves the band",
       {{"opfs://Documents/recordings/take-2.wav", 9, 3.0, 0, 0.5}}, 0.8, 1, 3.0, 2.98, {0}, {0.4}, 4},
      {"a muted take and the recordings at 0 leave them out", {{"a.wav", 9, 1, 0, 0}, late}, 0, 0, 0.02, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    const ChartAudioMix mix = placeChartAudio(bounce, c.takes, c.recGain, c.countInBars, 4);
    EXPECT_NEAR(mix.preRollSec, c.preRoll, 1e-9) << c.name;
    EXPECT_NEAR(mix.bandShiftSec, c.bandShift, 1e-9) << c.name;
    ASSERT_EQ(mix.takes.size(), c.takeAt.size()) << c.name;
    for (size_t i = 0; i < mix.takes.size(); ++i) {
      EXPECT_NEAR(mix.takes[i].atSec, c.takeAt[i], 1e-9) << c.name;
      EXPECT_NEAR(mix.takes[i].gain, c.takeGain[i], 1e-9) << c.name;
    }
    ASSERT_EQ(mix.clicks.size(), c.clicks) << c.name;
    // The clicks lead into the music's first beat, one beat apart, the bars' first beats accented.
    for (size_t k = 0; k < mix.clicks.size(); ++k) {
      EXPECT_NEAR(mix.clicks[k].atSec, mix.preRollSec - (double(c.clicks) - double(k)) * 0.5, 1e-9) << c.name << k;
      EXPECT_EQ(mix.clicks[k].level, k % 4 == 0 ? 2 : 1) << c.name << k;
    }
  }
}

TEST(ChartExport, TheSheetOffersTheTakesAndTheAudioMixesThemOverEnoughChoruses) {
  ExportRig rig;
  rig.view.setUri(rig.chart("[C^7 |A-7 |D-7 |G7 Z", "Takes"));
  rig.view.setStyle("pop");
  rig.view.setTempo(120);  // 8 s a chorus
  std::vector<AudibleTake> takes{{"opfs://Documents/recordings/take-1.wav", 20, 1.5, 4.0, 1},
                                 {"opfs://Documents/recordings/take-2.wav", 60, 0, 0, 0}};  // muted
  TakesPort port;
  port.mix = [&] { return takes; };
  port.loaded = [] { return false; };
  rig.view.setTakesPort(port);
  std::optional<audio::ArrangementRenderRequest> rendered;
  ChartExportDeps deps;
  deps.files = &rig.files;
  deps.prepareBand = [](std::function<void(bool)> done) { done(true); };
  deps.mix = [] {
    band::ArrangerMixer::Snapshot s;
    s.recGain = 0.5;
    return s;
  };
  deps.render = [&](const audio::ArrangementRenderRequest& q, std::function<void(std::optional<audio::RenderResult>)> done) {
    rendered = q;
    done(std::nullopt);
  };
  ChartExporter exporter(deps);
  // The audible take ends 22.5 s into the music: three choruses cover it.
  const QVariantMap open = exporter.openState(&rig.view);
  EXPECT_TRUE(open.value("hasTakes").toBool());
  EXPECT_EQ(open.value("choruses").toInt(), 3);

  exporter.runExport(&rig.view, "mp3", "x", 3, true);
  ASSERT_TRUE(rendered);
  ASSERT_EQ(rendered->takePaths, std::vector<std::string>{"opfs://Documents/recordings/take-1.wav"});
  EXPECT_DOUBLE_EQ(rendered->takeGains[0], 0.5);
  // Bar 3 of the band falls where the take's music starts: 4 s - 1.5 s after the band's first beat,
  // which lies at most the humanising's 25 ms into the render.
  EXPECT_GE(rendered->takeAtSec[0], 2.5);
  EXPECT_LE(rendered->takeAtSec[0], 2.5 + 0.026);
  EXPECT_GE(rendered->durSecTotal + ENGINE_RING_SEC, 3 * 8.0 + 2.5 - 0.01);

  // "Band only" leaves them out; with no takes the sheet does not ask.
  rendered.reset();
  exporter.runExport(&rig.view, "mp3", "x", 3, false);
  ASSERT_TRUE(rendered);
  EXPECT_TRUE(rendered->takePaths.empty());
  takes.clear();
  EXPECT_FALSE(exporter.openState(&rig.view).value("hasTakes").toBool());
}
