// The Qt side: the QML engine loads its entry document and a picture from the app origin through the
// installed scheme, other schemes are refused without touching the network, and the bytes and font
// calls answer from the same table.
#include "assetserver/resolver.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "table_fixture.h"
#include "test_support/qt_app.h"

namespace {

using namespace tq::assetserver;
using tq::assetserver::testing::bytesOf;

// Encodes the picture at run time, so no binary file is needed. The tests call this again to get
// the expected bytes and therefore rely on the same image encoding to the same PNG. The width of 6
// is what the QML document reports as pictureWidth.
std::vector<std::uint8_t> redSquarePng() {
  QImage image(6, 6, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {png.begin(), png.end()};
}

// Runs the event loop while waiting, since loads and replies finish through events and a plain
// sleep would stall them. Each round handles events for up to about 20 ms. The condition is asked
// once more after the loop, so work that completes right at the deadline still counts; false means
// it timed out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class Resolver : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, because QML, images and fonts need a running
  // QGuiApplication.
  static void SetUpTestSuite() {
    app = &tq::test_support::qtApp();
  }

  // Must stay declared before the resolver, which is built from its view: members are built in
  // this order and destroyed in reverse. The picture's relative source is resolved against the
  // document's own URL and so leads back to the app origin. The font starts with a valid signature
  // but has nothing usable after it.
  std::unique_ptr<tq::assetpack::PackedTable> packed = tq::assetserver::testing::pack({
      {"/index.qml", bytesOf("import QtQuick\n"
                             "Item {\n"
                             "    property int answer: 42\n"
                             "    property alias pictureStatus: picture.status\n"
                             "    property alias pictureWidth: picture.implicitWidth\n"
                             "    Image { id: picture; source: \"assets/pictures/red.png\" }\n"
                             "}\n")},
      {"/qmldir", bytesOf("# none\n")},
      {"/assets/pictures/red.png", redSquarePng()},
      {"/assets/fonts/broken.otf", bytesOf("OTTO but no tables")},
  });
  AssetResolver resolver{packed->view()};

  static inline QGuiApplication* app = nullptr;
};

TEST_F(Resolver, TheEngineLoadsTheEntryDocumentAndItsPicture) {
  QQmlEngine engine;
  // The scheme has to be in place before the component is made, because creating it with a URL
  // starts the load.
  resolver.installScheme(engine);
  QQmlComponent component(&engine, entryUrl());
  // A load through the network layer is asynchronous; readiness means nothing until isLoading()
  // turns false.
  ASSERT_TRUE(waitFor([&] { return !component.isLoading(); }));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // Declared after the engine, so the object tree is destroyed before the engine it belongs to.
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->property("answer").toInt(), 42);
  // Waits for the end of loading, not for success, so a failed picture shows up in the next check
  // at once instead of using up the timeout.
  ASSERT_TRUE(waitFor([&] { return root->property("pictureStatus").toInt() != 2; }));  // 2: Loading
  EXPECT_EQ(root->property("pictureStatus").toInt(), 1);  // Ready
  EXPECT_EQ(root->property("pictureWidth").toInt(), 6);
}

// The defaults are also what a timed-out fetch returns: status 0 and no error, which matches none
// of the answers expected below.
struct Fetched {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray contentType;
  QByteArray origin;
  QByteArray body;
};

// Copies what the tests need out of the reply before it is deleted on return. Deleting it directly
// is possible because this code does not run inside one of the reply's signals.
Fetched fetch(QNetworkAccessManager& access, const QUrl& url) {
  std::unique_ptr<QNetworkReply> reply(access.get(QNetworkRequest(url)));
  Fetched f;
  if (!waitFor([&] { return reply->isFinished(); })) return f;
  f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  f.error = reply->error();
  f.contentType = reply->rawHeader("Content-Type");
  f.origin = reply->rawHeader("Access-Control-Allow-Origin");
  f.body = reply->readAll();
  return f;
}

TEST_F(Resolver, TheEnginesNetworkAnswersTheAppOriginAndRefusesTheRest) {
  QQmlEngine engine;
  resolver.installScheme(engine);
  QNetworkAccessManager* access = engine.networkAccessManager();
  ASSERT_NE(access, nullptr);

  const Fetched png = fetch(*access, appUrl("/assets/pictures/red.png"));
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.error, QNetworkReply::NoError);
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_EQ(png.origin, "tarvello://app");
  EXPECT_EQ(std::vector<std::uint8_t>(png.body.begin(), png.body.end()), redSquarePng());

  // No such asset exists, so the fallback of the request code must work through the network layer
  // as well, with the query ignored.
  const Fetched screen = fetch(*access, QUrl("tarvello://app/settings?tab=1"));
  EXPECT_EQ(screen.status, 200);
  EXPECT_TRUE(screen.body.startsWith("import QtQuick"));

  // The path would match an asset, but the host is not the app's. The answer is a 404 without any
  // fallback to the entry document.
  const Fetched otherHost = fetch(*access, QUrl("tarvello://elsewhere/index.qml"));
  EXPECT_EQ(otherHost.status, 404);
  EXPECT_EQ(otherHost.error, QNetworkReply::ContentNotFoundError);

  // The exact error matters: a real connection attempt would report a network error, and reading
  // the file would give its content or a file error. An unknown protocol shows that the scheme
  // itself was turned down.
  for (const char* url : {"http://127.0.0.1:9/x.qml", "ftp://example.invalid/x", "file:///etc/hostname"}) {
    const Fetched refused = fetch(*access, QUrl(url));
    EXPECT_EQ(refused.error, QNetworkReply::ProtocolUnknownError) << url;
    EXPECT_TRUE(refused.body.isEmpty()) << url;
  }
}

// The 500 must reach the caller as a QNetworkReply error and still deliver its message as the
// body.
TEST_F(Resolver, WithoutAnEntryDocumentTheAnswerIsAnError) {
  auto bare = tq::assetserver::testing::pack({{"/a.txt", bytesOf("a")}});
  AssetResolver empty{bare->view()};
  QQmlEngine engine;
  empty.installScheme(engine);
  const Fetched f = fetch(*engine.networkAccessManager(), QUrl("tarvello://app/missing"));
  EXPECT_EQ(f.status, 500);
  EXPECT_EQ(f.error, QNetworkReply::InternalServerError);
  EXPECT_EQ(f.body, "asset not found: missing");
}

// Results carry either a value or a reason, so success is asserted before the value is read. Plain
// reads take the table key with its leading slash, and the message repeats it as given, unlike the
// message for a request.
TEST_F(Resolver, BytesAndFontsComeFromTheSameTable) {
  auto png = resolver.bytes("/assets/pictures/red.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(*png, redSquarePng());
  // No fallback for plain reads: a missing sound is an error, not the entry document.
  auto missing = resolver.bytes("/assets/sounds/none.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.reason(), "asset not found: /assets/sounds/none.wav");

  // This asset exists, so the failure comes from loading it as a font and has its own reason; the
  // next font is absent from the table altogether.
  auto notFont = resolver.installFont("/assets/fonts/broken.otf");
  ASSERT_FALSE(notFont.ok());
  EXPECT_EQ(notFont.reason(), "not a font: /assets/fonts/broken.otf");
  EXPECT_FALSE(resolver.installFont("/assets/fonts/none.otf").ok());
}

// Both an empty path and "index.html" stand for the entry document, which is index.qml. A leading
// slash is accepted and not doubled.
TEST(AppUrls, PagePathsMapToTheAppOrigin) {
  EXPECT_EQ(entryUrl(), QUrl("tarvello://app/index.qml"));
  EXPECT_EQ(pageUrl("index.html"), entryUrl());
  EXPECT_EQ(pageUrl(""), entryUrl());
  EXPECT_EQ(pageUrl("/help/index.qml"), QUrl("tarvello://app/help/index.qml"));
  EXPECT_EQ(appUrl("/assets/fonts/Bravura.otf"), QUrl("tarvello://app/assets/fonts/Bravura.otf"));
}

}  // namespace
