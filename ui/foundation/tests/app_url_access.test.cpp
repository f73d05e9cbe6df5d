/*
 * Checks that Qt network requests for app files and object URLs are answered from local data with
 * HTTP-like statuses. Each request goes through the helper, which waits for the reply and copies
 * out status, body and type.
 */
#include "foundation/app_url_access.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "webview/object_urls.h"
#include "webview/private_files.h"

using namespace tq::foundation;

namespace {

QCoreApplication& app() { return tq::test_support::qtApp(); }

struct Fetched {
  int status = 0;
  QByteArray body;
  QString type;
};

Fetched get(QNetworkAccessManager& manager, const QString& url) {
  // Replies finish through the event loop, so it has to be turned here; merely waiting would never
  // end.
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
  while (!reply->isFinished()) app().processEvents();
  Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
              reply->header(QNetworkRequest::ContentTypeHeader).toString()};
  // Everything needed was copied before this, since the caller never sees the reply.
  reply->deleteLater();
  return out;
}

}  // namespace

TEST(AppUrlAccess, AnswersAppFilesAndObjectUrls) {
  app();
  QTemporaryDir dir;
  tq::webview::PrivateFileSystem privateFiles(dir.path().toStdString());
  AppFiles files(&privateFiles);
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/pics/My Cover.png", "PNGDATA").ok());
  AppUrlAccessManager manager(files);

  // The file was stored with a space in its name, so the escape must be decoded before the lookup.
  Fetched found = get(manager, "opfs://Documents/pics/My%20Cover.png");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "PNGDATA");
  EXPECT_EQ(found.type, "image/png");

  Fetched missing = get(manager, "opfs://Documents/missing/a.wav");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.isEmpty());
  // A refused path looks the same as a missing file.
  EXPECT_EQ(get(manager, "opfs://Documents/../storage/app.json").status, 404);

  QString blob = tq::webview::createObjectUrl("RIFF", "audio/wav");
  Fetched fromBlob = get(manager, blob);
  EXPECT_EQ(fromBlob.status, 200);
  EXPECT_EQ(fromBlob.body, "RIFF");
  EXPECT_EQ(fromBlob.type, "audio/wav");
  tq::webview::revokeObjectUrl(blob);
  EXPECT_EQ(get(manager, blob).status, 404);
}
