/*
 * Connects the asset table to Qt. installScheme gives the engine a factory, the factory makes one
 * AppAssetAccess per request for a manager, and that manager sorts requests by scheme: its own go
 * through AssetResolver::answer into an AssetReply, others to Qt's stack, the delegate or a
 * RefusedReply. Both reply classes are complete when constructed but signal through the event
 * loop. All managers of a factory share one immutable resolver.
 */
#include "assetserver/resolver.h"

#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

#include "assetserver/decompress.h"

namespace tq::assetserver {
namespace {

// A finished answer handed out through the usual reply signals, emitted after the caller has had the
// chance to connect to them.
class AssetReply final : public QNetworkReply {
 public:
  // Only the body is moved out of `answer`; its status and headers are still read below. An error
  // is recorded here without a signal, and deliver() emits it later.
  AssetReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, AssetAnswer answer,
             QObject* parent)
      : QNetworkReply(parent), body_(std::move(answer.body)) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
    for (const auto& [name, value] : answer.headers)
      setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue(qint64(body_.size())));
    if (answer.status == 404)
      setError(ContentNotFoundError, QString::fromUtf8(reinterpret_cast<const char*>(body_.data()), qsizetype(body_.size())));
    else if (answer.status != 200)
      setError(InternalServerError, QString::fromUtf8(reinterpret_cast<const char*>(body_.data()), qsizetype(body_.size())));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Queued, because the caller gets the reply pointer only after the constructor returns;
    // signals emitted here directly would find nothing connected.
    QMetaObject::invokeMethod(this, &AssetReply::deliver, Qt::QueuedConnection);
  }

  // Aborting a finished reply does nothing. Before delivery it ends the reply at once, and
  // aborted_ makes the deliver() call still in the queue return without signalling again.
  void abort() override {
    if (isFinished()) return;
    aborted_ = true;
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
    emit errorOccurred(OperationCanceledError);
    emit finished();
  }
  bool isSequential() const override { return true; }
  // Adds what is left of body_ to the base count, because this class holds its data outside
  // QIODevice's own buffer.
  qint64 bytesAvailable() const override {
    return qint64(body_.size()) - readAt_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 left = qint64(body_.size()) - readAt_;
    // With the body used up, 0 means "nothing right now" and -1 means the end; the end is reported
    // only once the reply is finished.
    if (left <= 0) return isFinished() ? -1 : 0;
    const qint64 n = std::min(max, left);
    std::memcpy(out, body_.data() + readAt_, std::size_t(n));
    readAt_ += n;
    return n;
  }

 private:
  void deliver() {
    if (aborted_) return;
    emit metaDataChanged();
    const qint64 total = qint64(body_.size());
    emit downloadProgress(total, total);
    if (total) emit readyRead();
    // The flag is set before the last signals so that their slots see isFinished() as true. An
    // empty body has skipped readyRead, and an error is announced before finished().
    setFinished(true);
    if (error() != NoError) emit errorOccurred(error());
    emit finished();
  }

  std::vector<std::uint8_t> body_;
  qint64 readAt_ = 0;
  bool aborted_ = false;
};

class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setError(ProtocolUnknownError, QStringLiteral("refused: the interface loads only from its own origin"));
    open(QIODevice::ReadOnly);
    // Passing `this` as the context drops the queued call if the reply is deleted first.
    QMetaObject::invokeMethod(this, [this] {
      setFinished(true);
      emit errorOccurred(error());
      emit finished();
    }, Qt::QueuedConnection);
  }
  // There is no transfer to stop: the queued refusal ends the reply by itself.
  void abort() override {}

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

class AppAssetAccess final : public QNetworkAccessManager {
 public:
  // The delegate's manager is created here, on the thread that creates this object, and is given
  // this object as parent. Without a makeManager, delegate_ is null and the delegated schemes are
  // refused.
  AppAssetAccess(std::shared_ptr<const AssetResolver> resolver, const SchemeDelegate& delegate, QObject* parent)
      : QNetworkAccessManager(parent),
        resolver_(std::move(resolver)),
        delegatedSchemes_(delegate.schemes),
        delegate_(delegate.makeManager ? delegate.makeManager(this) : nullptr) {}

 protected:
  // The first matching branch wins. App requests are answered from the table before this returns,
  // whatever the operation. A delegated scheme is served for GET only, so a POST to it ends in the
  // refusal.
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    const QString scheme = request.url().scheme();
    if (scheme == QLatin1String(kAppScheme.data(), qsizetype(kAppScheme.size())))
      return new AssetReply(request, op, resolver_->answer(request.url()), this);
    if (scheme == QLatin1String("https") || scheme == QLatin1String("data") || scheme == QLatin1String("qrc"))
      return QNetworkAccessManager::createRequest(op, request, data);
    if (delegate_ && op == GetOperation && delegatedSchemes_.contains(scheme)) return delegate_->get(request);
    return new RefusedReply(request, op, this);
  }

 private:
  std::shared_ptr<const AssetResolver> resolver_;
  QStringList delegatedSchemes_;
  QNetworkAccessManager* delegate_;
};

// create() may run on several threads at once, so the shared resolver is const, and the
// makeManager function inside delegate_ must be callable from each of them.
class AppAssetAccessFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  AppAssetAccessFactory(AssetResolver resolver, SchemeDelegate delegate)
      : resolver_(std::make_shared<const AssetResolver>(std::move(resolver))), delegate_(std::move(delegate)) {}
  // The engine calls this from its loader threads as well as its own.
  QNetworkAccessManager* create(QObject* parent) override { return new AppAssetAccess(resolver_, delegate_, parent); }

 private:
  std::shared_ptr<const AssetResolver> resolver_;
  SchemeDelegate delegate_;
};

// Keeps the factory alive exactly as long as the engine: the engine does not own its factory.
class FactoryHolder final : public QObject {
 public:
  FactoryHolder(std::unique_ptr<QQmlNetworkAccessManagerFactory> factory, QObject* parent)
      : QObject(parent), factory_(std::move(factory)) {}

 private:
  std::unique_ptr<QQmlNetworkAccessManagerFactory> factory_;
};

// Used for URLs outside the origin. Its 404 becomes ContentNotFoundError in AssetReply, whereas an
// asset missing inside the origin comes back as 500 and becomes InternalServerError.
AssetAnswer notFound(std::string text) {
  AssetAnswer a;
  a.status = 404;
  a.headers = {{"Content-Type", "text/plain"}};
  a.body.assign(text.begin(), text.end());
  return a;
}

}  // namespace

// Keeps only the table's address, so the table must outlive the resolver and its copies.
AssetResolver::AssetResolver(const AssetTable& table, ServeOptions options)
    : table_(&table), options_(std::move(options)) {}

Result<std::vector<std::uint8_t>> AssetResolver::bytes(std::string_view key) const { return readAsset(*table_, key); }

Result<QStringList> AssetResolver::installFont(std::string_view key) const {
  auto data = bytes(key);
  if (!data) return fail(data.reason());
  // The QByteArray makes its own copy, so the decoded vector may go when this function returns. Qt
  // answers -1 for data it cannot load as a font.
  const int id = QFontDatabase::addApplicationFontFromData(
      QByteArray(reinterpret_cast<const char*>(data->data()), qsizetype(data->size())));
  if (id < 0) return fail("not a font: " + std::string(key));
  return QFontDatabase::applicationFontFamilies(id);
}

AssetAnswer AssetResolver::answer(const QUrl& url) const {
  // The fully encoded form keeps the escapes intact, leaving requestPath to decode them.
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  const std::string_view origin = options_.origin;
  if (text.compare(0, origin.size(), origin) != 0 ||
      (text.size() > origin.size() && text.find_first_of("/?#", origin.size()) != origin.size()))
    return notFound("asset not found: " + text);
  return answerAssetRequest(*table_, std::string_view(text).substr(origin.size()), options_);
}

void AssetResolver::installScheme(QQmlEngine& engine, SchemeDelegate delegate) const {
  // The factory gets a copy of this resolver, so the object installScheme was called on need not
  // outlive the call.
  auto factory = std::make_unique<AppAssetAccessFactory>(*this, std::move(delegate));
  engine.setNetworkAccessManagerFactory(factory.get());
  // The engine owns the holder as a child. QObject deletes children after the engine's own
  // destructor has run, so the factory is still there while the engine shuts down.
  new FactoryHolder(std::move(factory), &engine);
}

// `key` must begin with "/", or its first characters would join the host name. The text is parsed
// as a URL, so a "?" or "#" in it ends the path.
QUrl appUrl(std::string_view key) {
  return QUrl(QString::fromUtf8(kAppOrigin.data(), qsizetype(kAppOrigin.size())) +
              QString::fromUtf8(key.data(), qsizetype(key.size())));
}

QUrl entryUrl() { return appUrl("/" + std::string(kEntryDocument)); }

// Leading slashes are dropped first, so "/index.html" also means the entry document and
// "//settings.qml" becomes "/settings.qml" below the origin.
QUrl pageUrl(std::string_view pagePath) {
  while (!pagePath.empty() && pagePath.front() == '/') pagePath.remove_prefix(1);
  if (pagePath.empty() || pagePath == "index.html") return entryUrl();
  return appUrl("/" + std::string(pagePath));
}

}  // namespace tq::assetserver
