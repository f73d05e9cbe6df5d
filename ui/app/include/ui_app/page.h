#pragma once
// The interface layer's root: the page loaded into window "main" once the setup step has returned.
// At boot it opens the practice database and hydrates the settings; it shows the product name, which
// it asks the host for through the channel, a boot error when the database cannot open, and the
// database's or the settings storage's warning while saving is off or failing; it starts the audio engine. It reaches the host only through the channel it is given.

#include <QObject>
#include <QString>
#include <memory>

#include "appframework/context.h"

namespace tq::appframework {
class HostChannel;
}
namespace tq::db {
class AppDatabase;
class Database;
class Repository;
}  // namespace tq::db
namespace tq::teaching {
class TeachingData;
class TeachingReminders;
class TeachingStore;
}  // namespace tq::teaching
namespace tq::settings {
class SettingsStore;
}

namespace tq::ui_app {

// The root's store: what Root.qml binds to.
class RootStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString productName READ productName NOTIFY productNameChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(QString bootError READ bootError CONSTANT)
  Q_PROPERTY(QString dataWarning READ dataWarning NOTIFY dataWarningChanged)
 public:
  RootStore(appframework::HostChannel& channel, QObject* parent);
  ~RootStore() override;
  QString productName() const { return productName_; }
  bool ready() const { return ready_; }
  QString bootError() const { return bootError_; }
  QString dataWarning() const;
  settings::SettingsStore* settings() const { return settings_; }
  teaching::TeachingStore* teachingStore() const { return teachingStore_.get(); }
  teaching::TeachingData* teachingData() const { return teachingData_.get(); }
  teaching::TeachingReminders* teachingReminders() const { return teachingReminders_.get(); }
  db::Repository* repository() const { return repository_.get(); }
  // Opens the practice data, then asks the host for the product name (resumes on the main thread).
  void hydrate();
  // The practice database once it opened; null before and after a boot error.
  db::Database* practiceDatabase() const;

 Q_SIGNALS:
  void productNameChanged();
  void readyChanged();
  void dataWarningChanged();

 private:
  void openPracticeData();
  void sweepUnnamedFiles(db::Database& db);
  void watchSettingsStorage();
  void startAudio();
  appframework::HostChannel& channel_;
  QString productName_;
  bool ready_ = false;
  QString bootError_;
  std::unique_ptr<db::AppDatabase> database_;
  std::unique_ptr<db::Repository> repository_;
  settings::SettingsStore* settings_ = nullptr;
  // Teaching mode stays behind its switch; its start-up steps run all the same.
  std::unique_ptr<teaching::TeachingData> teachingData_;
  std::unique_ptr<teaching::TeachingStore> teachingStore_;
  std::unique_ptr<teaching::TeachingReminders> teachingReminders_;
};

// Makes the page's C++ types known to QML; the page does it before its entry document loads.
void registerPageTypes();

// Serves its documents through the asset table with the page policy of `security`.
std::shared_ptr<appframework::PageSource> makeAppPage(appframework::SecuritySettings security);

}  // namespace tq::ui_app
