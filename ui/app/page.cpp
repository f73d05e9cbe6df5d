#include "ui_app/page.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "appframework/host_channel.h"

namespace tq::ui {
namespace {

QCoro::Task<> fetchProductName(QPointer<RootStore> store, app::HostChannel* channel, std::function<void(QString)> apply) {
  app::Reply reply = co_await channel->call("plugin:app|name");
  if (!store) co_return;  // the page went away meanwhile
  if (reply.ok() && reply.jsonValue().is_string()) apply(QString::fromStdString(reply.jsonValue().get<std::string>()));
  else apply(QString());
}

class AppPage final : public app::PageSource {
 public:
  QUrl resolve(const std::string& pagePath) const override {
    // "index.html" is the start document; until assets are served it comes from the Qt resources.
    (void)pagePath;
    return QUrl(QStringLiteral("qrc:/tq/Tarvello/App/qml/Root.qml"));
  }
  QVariantMap rootProperties(app::HostChannel& channel, QObject* owner) override {
    auto* store = new RootStore(channel, owner);
    store->hydrate();
    return {{QStringLiteral("store"), QVariant::fromValue(static_cast<QObject*>(store))}};
  }
};

}  // namespace

RootStore::RootStore(app::HostChannel& channel, QObject* parent) : QObject(parent), channel_(channel) {}

void RootStore::hydrate() {
  QPointer<RootStore> self(this);
  fetchProductName(self, &channel_, [this](QString name) {
    productName_ = name.isEmpty() ? QStringLiteral("Tarvello") : name;
    ready_ = true;
    Q_EMIT productNameChanged();
    Q_EMIT readyChanged();
  });
}

std::shared_ptr<app::PageSource> makeAppPage() { return std::make_shared<AppPage>(); }

}  // namespace tq::ui
