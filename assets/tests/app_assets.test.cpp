// The program's own table, as linked: every manifest entry is placed and found with one probe, a
// near-miss key finds nothing, every asset decodes to its file's exact bytes, and the icons, fonts and
// entry document are what the interface expects of them.
#include "assets/app_assets.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "assetserver/decompress.h"
#include "assetserver/request.h"
#ifdef TQ_ENTRY_ROOT
#include "test_support/qt_app.h"
#include "ui_app/page.h"
#endif

namespace {

using namespace tq::assetserver;
using namespace tq::assets;

struct Listed {
  std::string key;
  std::string file;
};

// Reads tab-separated lines, keeping the first column as the key and the third as the file path.
// If no tab follows the third column, t3 is npos and substr runs to the end of the line. A list
// that cannot be opened gives an empty result, which the first test rejects.
std::vector<Listed> manifest() {
  std::vector<Listed> out;
  std::ifstream in(TQ_ASSET_LIST);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    out.push_back({line.substr(0, t1), line.substr(t2 + 1, t3 - t2 - 1)});
  }
  return out;
}

// A file that cannot be opened gives an empty vector, so callers must check for that before they
// compare.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AppAssets : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, since the font and QML tests need a running
  // QGuiApplication.
  static void SetUpTestSuite() {
    app = &tq::test_support::qtApp();
  }
  static inline QGuiApplication* app = nullptr;
  const AssetTable& table = appAssets();
  // The test framework makes a new fixture for each test, so the list is read again every time.
  const std::vector<Listed> listed = manifest();
};

TEST_F(AppAssets, EveryListedAssetIsPlacedAndRoundTrips) {
  ASSERT_FALSE(listed.empty());
  // Equal counts, together with the lookup of each listed key below, tie the table to the manifest
  // in both directions.
  ASSERT_EQ(table.entries.size(), listed.size());
  for (const Listed& l : listed) {
    SCOPED_TRACE(l.key);
    // Works out the slot from the table's own hash key and displacements, then checks that this
    // one slot holds the key. Comparing addresses afterwards shows that findAsset ends at the same
    // entry, not merely at an equal one.
    const std::uint32_t slot =
        probeSlot(table.hashKey, table.displacements, static_cast<std::uint32_t>(table.entries.size()), l.key);
    EXPECT_EQ(table.entries[slot].key, l.key);
    ASSERT_EQ(findAsset(table, l.key), &table.entries[slot]);
    auto bytes = readAsset(table, l.key);
    ASSERT_TRUE(bytes.ok()) << bytes.reason();
    const auto original = fileBytes(l.file);
    ASSERT_FALSE(original.empty());
    // Compared inside EXPECT_TRUE so that a failure reports the two sizes instead of printing
    // asset bytes.
    EXPECT_TRUE(*bytes == original) << "decoded " << bytes->size() << " bytes, file has " << original.size();
  }
}

TEST_F(AppAssets, NearMissesOfEveryKeyFindNothing) {
  // Altering one key can produce another real one, so the variants are checked against this set
  // before they are expected to be absent.
  std::set<std::string> keys;
  for (const Listed& l : listed) keys.insert(l.key);
  for (const Listed& l : listed) {
    std::string upper = l.key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // For "/favicon.ico" these are "/favicon.icox", "/favicon.ic", "/favicon.ico/", "/FAVICON.ICO"
    // and "favicon.ico": lookups must match case, length and the leading slash exactly.
    for (const std::string& miss : {l.key + "x", l.key.substr(0, l.key.size() - 1), l.key + "/", upper, l.key.substr(1)})
      if (!keys.count(miss)) {
        EXPECT_EQ(findAsset(table, miss), nullptr) << miss;
      }
  }
}

TEST_F(AppAssets, TheIconSetHasEverySize) {
  for (int size : {16, 24, 32, 48, 64, 256}) {
    auto png = appAssetBytes("/assets/icons/" + std::to_string(size) + "x" + std::to_string(size) + ".png");
    ASSERT_TRUE(png.ok()) << size;
    QImage image;
    // Naming the format makes the load fail if the bytes are some other kind of image.
    ASSERT_TRUE(image.loadFromData(png->data(), int(png->size()), "PNG")) << size;
    EXPECT_EQ(image.size(), QSize(size, size));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay transparent";
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
  const struct {
    const char* key;
    std::vector<int> sizes;
  } icons[] = {{"/assets/icons/icon.ico", {16, 24, 32, 48, 64, 256}}, {"/favicon.ico", {16, 32, 48}}};
  for (const auto& icon : icons) {
    auto ico = appAssetBytes(icon.key);
    ASSERT_TRUE(ico.ok());
    const auto& b = *ico;
    // The fixed header is 6 bytes: a reserved word, the type and the image count, each 16-bit
    // little-endian.
    ASSERT_GE(b.size(), 6u);
    EXPECT_EQ(b[2] | b[3] << 8, 1) << "an icon file";
    ASSERT_EQ(std::size_t(b[4] | b[5] << 8), icon.sizes.size());
    // Directory entries of 16 bytes follow the header, each beginning with its width, so entry 2
    // is read at 6 + 32 = 38. One byte cannot hold 256, and the format writes that width as 0.
    for (std::size_t i = 0; i < icon.sizes.size(); ++i) EXPECT_EQ(b[6 + 16 * i] ? b[6 + 16 * i] : 256, icon.sizes[i]);
  }
}

TEST_F(AppAssets, TheFontsInstall) {
  const struct {
    const char* key;
    const char* family;
  } fonts[] = {{"/assets/fonts/Bravura.otf", "Bravura"},
               {"/assets/fonts/MuseJazzText.otf", "MuseJazz"},
               {"/assets/fonts/InstrumentSans-SemiBold.ttf", "Instrument Sans"}};
  for (const auto& f : fonts) {
    auto families = installAppFont(f.key);
    ASSERT_TRUE(families.ok()) << families.reason();
    ASSERT_FALSE(families->isEmpty()) << f.key;
    // A substring match, so a family name with more words in it, such as a weight, also passes.
    EXPECT_TRUE(families->join(",").contains(QLatin1String(f.family))) << families->join(",").toStdString();
  }
}

TEST_F(AppAssets, ServedTypesOfTheShippedKinds) {
  const struct {
    const char* target;
    const char* type;
  } cases[] = {{"/", "text/x-qml"},
               {"/assets/fonts/Bravura.otf", "application/font-sfnt"},
               {"/assets/fonts/Bravura-metadata.json", "application/json"},
               {"/assets/fonts/Bravura-OFL.txt", "text/plain"},
               {"/assets/icons/32x32.png", "image/png"},
               {"/favicon.ico", "image/vnd.microsoft.icon"}};
  // Asks for the answers directly, without an engine. The "/" case shows that the bare root is
  // answered as QML.
  for (const auto& c : cases)
    EXPECT_EQ(answerAssetRequest(table, c.target, ServeOptions{}).header("Content-Type"), c.type) << c.target;
}

TEST_F(AppAssets, TheEngineLoadsTheEntryDocument) {
  QQmlEngine engine;
  // Must come before the component is made, as its URL uses the scheme installed here.
  installAppScheme(engine);
#ifdef TQ_ENTRY_ROOT
  engine.addImportPath(QStringLiteral("qrc:/tq"));
  tq::ui_app::registerPageTypes();
#endif
  QQmlComponent component(&engine, entryUrl());
  QElapsedTimer timer;
  // Loading may finish later through the event loop, so events are handled until it does or 5 s
  // have passed; after a timeout the isReady check fails.
  timer.start();
  while (component.isLoading() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // The caller owns what create() returns. Being declared after the engine, the root is destroyed
  // before it.
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr);
#ifdef TQ_ENTRY_ROOT
  EXPECT_EQ(root->objectName(), TQ_ENTRY_ROOT);
#else
  EXPECT_EQ(root->objectName(), "entry");
#endif
}

TEST_F(AppAssets, QmlFontLoadersReadTheSameTable) {
  QQmlEngine engine;
  installAppScheme(engine);
  QQmlComponent component(&engine);
  // The QML text is given inline, so only the font itself has to come from the table.
  component.setData("import QtQuick\nFontLoader { source: \"tarvello://app/assets/fonts/MuseJazzText.otf\" }\n",
                    QUrl("tarvello://app/fonts-test.qml"));
  QElapsedTimer timer;
  timer.start();
  while (component.isLoading() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // create() returns null if the component is not ready, so the next check covers compile errors
  // and timeouts too.
  std::unique_ptr<QObject> loader(component.create());
  ASSERT_NE(loader, nullptr) << component.errorString().toStdString();
  // The font can still be loading once the object exists. The timer is not restarted, so both
  // waits share the same 5 s.
  while (loader->property("status").toInt() == 2 && timer.elapsed() < 5000)  // 2: Loading
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(loader->property("status").toInt(), 1);  // Ready
  EXPECT_TRUE(loader->property("name").toString().contains("MuseJazz")) << loader->property("name").toString().toStdString();
}

}  // namespace
