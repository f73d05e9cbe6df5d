// The band's sheets over a mixer store on fake timers: the strips drive the store, dim as solos and
// mutes say, and the style picker disables what the chart's meter cannot play and picks and closes.
// With TQ_BAND_SHOTS=<folder> each state is also saved as a picture at the desktop and phone sizes.
#include <QDir>
#include <QQmlContext>
#include <QStyleHints>

#include "../../foundation/tests/fake_timers.h"
#include "../../kit/tests/kit_fixture.h"
#include "bandplay/mixer_store.h"
#include "devices/qml_types.h"

namespace tq::kit {
namespace {

// Takes every gain and pan without effect and accepts every program, so the store runs without an
// engine.
class SilentVoices : public band::BandVoices {
 public:
  void setGain(band::Instrument, double) override {}
  void setPan(band::Instrument, double) override {}
  bool setProgram(band::Instrument, const band::Preset&) override { return true; }
};

// Puts a mixer store behind the QML sheets. The store holds pointers to voices_ and to the clock
// in timers_, so it is declared after them and destroyed before them.
class BandSheetsTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    // The types must be registered before a page is loaded, as its QML imports Tarvello.BandPlay.
    devices::registerDevicesTypes();
    bandplay::registerBandPlayTypes();
    // No storage is wired in, so each test starts from the store's defaults and leaves nothing
    // behind.
    bandplay::MixerStore::Wiring w;
    w.voices = &voices_;
    w.saveTimer = timers_.make();
    w.fadeTimer = timers_.make();
    w.clock = &timers_.clock;
    store_ = std::make_unique<bandplay::MixerStore>(std::move(w));
    store_->hydrate();
    // The page's QML binds its store to this name, so it has to be set before load.
    engine_->rootContext()->setContextProperty("testStore", store_.get());
  }
  // Loads a gallery with the sheet named by open showing, and an overlay host above it. Landscape
  // follows from the size: 760x390 is landscape, 390x760 is not.
  QQuickItem* page(const char* open, const char* meter, QSize size, bool desktop) {
    // The values are spliced into the QML source as they are. The quotes around open and meter
    // belong to the raw text, so neither may contain a quote.
    const QByteArray qml = QByteArray(R"(
      import Tarvello.BandPlay
      Item {
        anchors.fill: parent
        property var picked: null
        QtObject { id: layout; property bool isDesktop: )") + (desktop ? "true" : "false") + R"(; property bool landscape: )" +
                           (size.width() > size.height() ? "true" : "false") + R"( }
        BandSheetsGallery { objectName: "host"; anchors.fill: parent; store: testStore; open: ")" + open +
                           R"("; meter: ")" + meter + R"(" }
        OverlayHost { anchors.fill: parent; layout: layout; z: 150 }
      })";
    return load(qml, size);
  }
  // Without the variable it returns before the wait, so an ordinary run loses no 400 ms per
  // picture.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("TQ_BAND_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(400);  // sheets slide in
    window_->grabWindow().save(dir + "/" + name + ".png");
  }
  foundation::testing::FakeTimers timers_;
  SilentVoices voices_;
  std::unique_ptr<bandplay::MixerStore> store_;
};

TEST_F(BandSheetsTest, TheMixerStripsDriveTheStoreAndDimAsSolosAndMutesSay) {
  QQuickItem* root = page("mixer", "4/4", {1280, 800}, true);
  ASSERT_TRUE(root);
  shot("mixer-1280x800");
  QQuickItem* solo = find(window_->contentItem(), "tap:mixer-bass-solo");
  ASSERT_TRUE(solo);
  click(solo);
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);  // two taps, not a double tap
  EXPECT_TRUE(store_->mixer().strip(band::Instrument::bass).solo);
  EXPECT_TRUE(store_->anySolo());
  QQuickItem* mute = find(window_->contentItem(), "tap:mixer-piano-mute");
  ASSERT_TRUE(mute);
  click(mute);
  EXPECT_TRUE(store_->mixer().strip(band::Instrument::piano).muted);
  shot("mixer-solo-1280x800");
  // One instrument per track here: no instrument choice is shown.
  QQuickItem* choice = search(window_->contentItem(), "segmented:mixer-bass-instrument");
  // A control that was never made and one that is hidden both pass.
  EXPECT_TRUE(!choice || !choice->isVisible());
  QQuickItem* reset = find(window_->contentItem(), "btn:mixer-reset");
  ASSERT_TRUE(reset);
  QMetaObject::invokeMethod(reset, "press");  // the sheet's last control, wherever its scroll stands
  // One reset has to undo both the solo on the bass and the mute on the piano.
  EXPECT_FALSE(store_->anySolo());
  EXPECT_FALSE(store_->mixer().strip(band::Instrument::piano).muted);
}

// Checks the recording strip along with the three band strips, at a wide and a narrow size. A QML
// Text sets truncated when it had to cut its text short.
TEST_F(BandSheetsTest, EveryStripShowsItsWholeName) {
  for (const auto& [size, desktop] : {std::pair{QSize(1280, 800), true}, std::pair{QSize(390, 760), false}}) {
    ASSERT_TRUE(page("mixer", "4/4", size, desktop));
    for (const char* strip : {"piano", "bass", "drums", "rec"}) {
      QQuickItem* name = find(window_->contentItem(), QStringLiteral("text:mixer-%1-name").arg(QLatin1String(strip)));
      ASSERT_TRUE(name) << strip;
      EXPECT_FALSE(name->property("truncated").toBool()) << strip << " at " << size.width() << "x" << size.height();
    }
    // Drops this window before the next size is loaded, so the lookups meet the new page.
    window_.reset();
  }
}

TEST_F(BandSheetsTest, TheStylePickerDisablesWhatTheMeterCannotPlayAndPicksAndCloses) {
  QQuickItem* root = page("style", "7/8", {1280, 800}, true);
  ASSERT_TRUE(root);
  shot("style-7-8-1280x800");
  QQuickItem* swing = find(window_->contentItem(), "row:style-swing");
  ASSERT_TRUE(swing);
  click(swing);
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
  // The gallery's style and open properties carry the picker's result, so the test reads them and
  // not the store.
  QQuickItem* host = find(root, "host");
  EXPECT_EQ(host->property("style").toString(), "swing");  // unchanged: the row is disabled
  // The style was swing before the click, so the sheet staying open is the sign that nothing was
  // picked: the bossa pick below empties open.
  EXPECT_EQ(host->property("open").toString(), "style");
  QQuickItem* bossa = find(window_->contentItem(), "row:style-bossa");
  ASSERT_TRUE(bossa);
  click(bossa);
  EXPECT_EQ(host->property("style").toString(), "bossa");
  EXPECT_EQ(host->property("open").toString(), "");
}

// The style is set from outside, not by a tap. The picker must find the group that funk_pocket
// belongs to and show that group's variants.
TEST_F(BandSheetsTest, APickedGroupShowsItsVariants) {
  QQuickItem* root = page("style", "4/4", {1280, 800}, true);
  ASSERT_TRUE(root);
  QQuickItem* host = find(root, "host");
  host->setProperty("style", "funk_pocket");
  QQuickItem* variants = find(window_->contentItem(), "segmented:style-funk-variant");
  ASSERT_TRUE(variants);
  EXPECT_TRUE(variants->isVisible());
  shot("style-funk-1280x800");
}

TEST_F(BandSheetsTest, ThePhoneSizes) {
  // The name serves both as the failure message and as the picture's file name.
  struct Case {
    const char* open;
    QSize size;
    const char* name;
  };
  // Both sheets, upright and on their side, with isDesktop false throughout.
  for (const Case& c : {Case{"mixer", {390, 760}, "mixer-390x760"}, Case{"style", {390, 760}, "style-390x760"},
                        Case{"mixer", {760, 390}, "mixer-760x390"}, Case{"style", {760, 390}, "style-760x390"}}) {
    QQuickItem* root = page(c.open, "4/4", c.size, false);
    ASSERT_TRUE(root);
    // Making a std::string of one side compares the text; two plain char pointers would compare
    // addresses.
    EXPECT_TRUE(search(window_->contentItem(), c.open == std::string("mixer") ? "btn:mixer-reset" : "row:style-comping"))
        << c.name;
    shot(c.name);
    window_.reset();
  }
}

}  // namespace
}  // namespace tq::kit
