#pragma once
// The session planner's and the plan recap's C++ side (QML module Tarvello.Journal): the live lists
// the planner shows, the sessions a finished run logged, the planner's rules for QML, and the writes
// (plans, blocks, the plan file's import and export, the recap's diary note). Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "db/view_model.h"

namespace tq::db {
class Repository;
}
namespace tq::foundation {
class HostFileServices;
}
namespace tq::settings {
class SettingsStore;
}

namespace tq::journal {

// {plans: [{id, name, blocks, count, minutes, lastUsedAt, summary}], songs: [{id, title, composer,
// currentBpm, targetBpm}], sectionNames: {id: name}, sectionsOf: {pieceId: [{id, name}]}}.
class SessionPlannerModel : public db::ViewModel {
  Q_OBJECT
 public:
  using db::ViewModel::ViewModel;

 protected:
  std::optional<db::ModelSpec> spec() const override;
};

// What a finished run logged: {sessions: [{id, title, free, line, bpm}], totalSec, firstSong:
// {pieceId, sectionId} or null}, for the run of `planId` started at `startedAt`.
class PlanRecapModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString planId READ planId WRITE setPlanId NOTIFY argsChanged)
  Q_PROPERTY(double startedAt READ startedAt WRITE setStartedAt NOTIFY argsChanged)
 public:
  using db::ViewModel::ViewModel;
  QString planId() const { return planId_; }
  void setPlanId(const QString& id);
  double startedAt() const { return startedAt_; }
  void setStartedAt(double ms);
 Q_SIGNALS:
  void argsChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString planId_;
  double startedAt_ = 0;
};

// The planner's rules for QML, as `PlanRules`.
class PlanRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString kindLabel(const QString& kind) const;
  Q_INVOKABLE QString kindIcon(const QString& kind) const;
  Q_INVOKABLE QString blockKind(const QVariant& block) const;
  // {title, subtitle, icon}; `songTitle` and `sectionName` null when unknown or none.
  Q_INVOKABLE QVariantMap present(const QVariant& block, const QVariant& songTitle, const QVariant& sectionName) const;
  Q_INVOKABLE QString nameAfterKind(const QString& name, const QString& kind) const;
  Q_INVOKABLE QVariant blockFromSheet(const QVariant& original, const QVariantMap& fields) const;
  Q_INVOKABLE int clampMinutes(double minutes) const;
  Q_INVOKABLE int totalMinutes(const QVariantList& blocks) const;
  Q_INVOKABLE int runMinutesLeft(int remainingSec, const QVariantList& blocks, int index) const;
  Q_INVOKABLE QVariantList moveBlock(const QVariantList& blocks, int from, int to) const;
  // {blocks, heights, index, base, offset}
  Q_INVOKABLE QVariantMap dragReorder(const QVariantList& blocks, const QVariantList& heights, int index, double base,
                                      double y) const;
  Q_INVOKABLE QString fmtSpan(double seconds) const;
  Q_INVOKABLE QString fmtDuration(double seconds) const;
  Q_INVOKABLE QString fmtReminderTime(int hour, int minute) const;
  Q_INVOKABLE QString importFailureTitle(const QString& reason) const;
  Q_INVOKABLE QString importFailureBody(const QString& reason) const;
};

// The planner's writes, for QML as `app.planner`.
class PlannerActions : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  PlannerActions(db::Repository* repository, settings::SettingsStore* settings, foundation::HostFileServices* host,
                 QObject* parent = nullptr);
  bool busy() const { return busy_; }

  // A new plan without blocks named by the trimmed text, "Session plan" when it is empty.
  Q_INVOKABLE QString createPlan(const QString& name);
  Q_INVOKABLE QVariantList planBlocks(const QString& planId) const;
  Q_INVOKABLE QString planName(const QString& planId) const;
  Q_INVOKABLE bool planExists(const QString& planId) const;
  Q_INVOKABLE void saveBlocks(const QString& planId, const QVariantList& blocks);
  Q_INVOKABLE void deletePlan(const QString& planId);
  // The open dialog, then the import: `imported` or `failed` (never for a cancelled dialog).
  Q_INVOKABLE void importPlan();
  // The save dialog: `failed` with "empty" or "failed"; nothing for success or a cancelled dialog.
  Q_INVOKABLE void exportPlan(const QString& name, const QVariantList& blocks);
  // The recap's line on a song's diary: trimmed, cut to 240; false when there is nothing to save.
  Q_INVOKABLE bool saveRecapNote(const QString& pieceId, const QString& sectionId, const QString& text);
  // The user's own block types in the settings.
  Q_INVOKABLE void addBlockType(const QString& name);
  Q_INVOKABLE void removeBlockType(const QString& name);

 Q_SIGNALS:
  void busyChanged();
  void imported(const QString& planId, const QStringList& missingSongs);
  void failed(const QString& reason, const QString& message);

 private:
  void setBusy(bool busy);
  db::Repository* repository_;
  settings::SettingsStore* settings_;
  foundation::HostFileServices* host_;
  bool busy_ = false;
};

// Registers the planner's types with Tarvello.Journal.
void registerPlanTypes();

}  // namespace tq::journal
