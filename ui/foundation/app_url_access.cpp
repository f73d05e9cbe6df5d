/*
 * Lets Qt's network classes load private app files and object URLs. createRequest answers GET and
 * HEAD requests for such addresses with a MemoryReply built from bytes already read, and hands
 * other requests to QNetworkAccessManager.
 */
#include "foundation/app_url_access.h"

#include <QNetworkReply>
#include <QTimer>
#include <cstring>

#include "foundation/app_files.h"
#include "webview/object_urls.h"

namespace tq::foundation {
namespace {

// A finished answer served from memory; its signals come on the next event-loop turn, as a network
// reply's would.
class MemoryReply final : public QNetworkReply {
 public:
  MemoryReply(const QNetworkRequest& request, QNetworkAccessManager::Operation op, int status, const QByteArray& reason,
              QByteArray body, const QString& mimeType, QObject* parent)
      : QNetworkReply(parent), body_(op == QNetworkAccessManager::HeadOperation ? QByteArray() : std::move(body)) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    if (!mimeType.isEmpty()) setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    setHeader(QNetworkRequest::ContentLengthHeader, body_.size());
    open(QIODevice::ReadOnly);
    // Set before any signal goes out, so that error() already has its value when the slots run.
    if (status != 200) setError(ContentNotFoundError, QString::fromLatin1(reason));
    // The caller can connect to the reply only after createRequest has returned it, so signals
    // sent from the constructor would be lost. With this as context, deleting the reply first
    // cancels the call.
    QTimer::singleShot(0, this, [this, status] {
      emit metaDataChanged();
      if (status != 200) emit errorOccurred(ContentNotFoundError);
      if (!body_.isEmpty()) emit readyRead();
      // Must precede the signal, so that slots connected to finished() see isFinished() as true.
      setFinished(true);
      emit finished();
    });
  }
  void abort() override { close(); }
  bool isSequential() const override { return true; }
  // The base class count adds bytes that QIODevice has already moved into its own buffer.
  qint64 bytesAvailable() const override { return body_.size() - offset_ + QNetworkReply::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 n = std::min<qint64>(maxSize, body_.size() - offset_);
    // -1 marks the end of the data; 0 is returned only when no bytes were asked for while some
    // remain.
    if (n <= 0) return offset_ >= body_.size() ? -1 : 0;
    std::memcpy(data, body_.constData() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
  }

 private:
  QByteArray body_;
  qint64 offset_ = 0;
};

// A URL's host comes lower-cased ("documents"): give the roots their names back, and the path its
// decoded file names.
QString appFileAddress(const QUrl& url) {
  // The capital letters matter because appFileSegments searches for "Documents/" case-sensitively.
  // Host "documents" with path "/My%20Song.wav" becomes "Documents/My Song.wav" after the scheme.
  QString root = url.host(QUrl::FullyDecoded);
  if (root.compare(QLatin1String("documents"), Qt::CaseInsensitive) == 0) root = QStringLiteral("Documents");
  if (root.compare(QLatin1String("caches"), Qt::CaseInsensitive) == 0) root = QStringLiteral("Caches");
  return QLatin1String(OPFS_SCHEME) + root + url.path(QUrl::FullyDecoded);
}

}  // namespace

// The AppFiles reference is kept, so that object must outlive the manager.
AppUrlAccessManager::AppUrlAccessManager(const AppFiles& files, QObject* parent)
    : QNetworkAccessManager(parent), files_(files) {}

QNetworkReply* AppUrlAccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) {
  const QString address = request.url().toString(QUrl::FullyEncoded);
  const bool readOnly = op == GetOperation || op == HeadOperation;
  if (readOnly && address.startsWith(QLatin1String(OPFS_SCHEME))) {
    FetchAnswer answer = files_.fetchAppFile(appFileAddress(request.url()));
    return new MemoryReply(request, op, answer.status, answer.statusText.toLatin1(), std::move(answer.body),
                           answer.mimeType, this);
  }
  if (readOnly && webview::isObjectUrl(address)) {
    if (auto blob = webview::resolveObjectUrl(address))
      return new MemoryReply(request, op, 200, "OK", blob->bytes, blob->mimeType, this);
    // An object URL that no longer resolves is answered with 404 here instead of going on to the
    // network.
    return new MemoryReply(request, op, 404, "Not Found", {}, {}, this);
  }
  return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

}  // namespace tq::foundation
