#pragma once
// Loading "opfs://" and object URLs like any other address: a network access manager for the QML
// engine (wrap it in a QQmlNetworkAccessManagerFactory) that answers "opfs://" GET requests from the
// app files (200 with the bytes typed by their MIME type, or 404 with no body) and "blob:tarvello/"
// URLs from the object URL registry; every other request goes on to the ordinary manager. Main thread.

#include <QNetworkAccessManager>

namespace tq::foundation {

class AppFiles;

class AppUrlAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  explicit AppUrlAccessManager(const AppFiles& files, QObject* parent = nullptr);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

 private:
  const AppFiles& files_;
};

}  // namespace tq::foundation
