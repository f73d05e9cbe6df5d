/*
 * Builds the separation parts as members of one object, connects them by pointers and offers the
 * job and the library as QObjects. It also keeps the latest model check for display and holds a
 * process-wide pointer to the installed client, which it does not own.
 */
#include "stemsplit/stems_client.h"

namespace tq::stemsplit {
namespace {

StemsClient* installedClient = nullptr;

}  // namespace

// Later parts keep pointers to earlier ones, so the earlier must be constructed first and
// destroyed last.
StemsClient::StemsClient(StemsClientDeps deps, QObject* parent)
    : QObject(parent),
      bridge_(BridgeDeps{deps.host, deps.files, deps.clock, {}}),
      separation_(&bridge_),
      models_(ModelDeps{deps.host, deps.modelServerBase, deps.expectedSha256}),
      library_(LibraryDeps{deps.storage, deps.files}),
      splitter_(SplitterDeps{&models_, &separation_, &library_, deps.files, deps.clock, {}}),
      job_(StemJobDeps{&models_, &splitter_, &separation_, deps.clock, deps.track}) {
  // Children, so that QML never takes them for its own; as members they go before this object.
  job_.setParent(this);
  library_.setParent(this);
}

StemsClient::~StemsClient() {
  *alive_ = false;
  // Clears the pointer only if it names this client, so destroying an old one does not remove its
  // successor.
  if (installedClient == this) installedClient = nullptr;
}

void StemsClient::removeEmptySongFolders() {
  // A split makes its folder before any stem is in it, so an empty folder may belong to work under
  // way.
  if (bridge_.busy()) return;
  library_.removeEmptyFolders();
}

QObject* StemsClient::jobObject() { return &job_; }
QObject* StemsClient::libraryObject() { return &library_; }

void StemsClient::checkModel() { (void)refreshModel(); }

QCoro::Task<> StemsClient::refreshModel() {
  auto alive = alive_;
  // Numbers the checks so that only the newest reports. If a second starts while the first waits,
  // checks_ goes from 1 to 2 and the first gives up when it resumes.
  const std::uint64_t check = ++checks_;
  const auto window = co_await models_.stemsWindowInfo();
  if (!*alive || check != checks_) co_return;
  const bool ready = co_await models_.modelReady();
  if (!*alive || check != checks_) co_return;
  // Both results are stored after the last wait, so one signal announces a matching pair.
  window_ = window;
  modelReady_ = ready;
  Q_EMIT modelChecked();
}

// Invalid until a check has brought window figures, and again after one that brought none.
QVariant StemsClient::windowInfoValue() const {
  if (!window_) return {};
  return QVariantMap{{QStringLiteral("windowSec"), window_->windowSec}, {QStringLiteral("ramGB"), window_->ramGB}};
}

QString StemsClient::modelInfoTitle() const { return stemsModelInfoTitle(); }
QString StemsClient::modelInfoText() const { return stemsModelInfoText(window_); }

StemsClient* stemsClient() { return installedClient; }
void setStemsClient(StemsClient* client) { installedClient = client; }

}  // namespace tq::stemsplit
