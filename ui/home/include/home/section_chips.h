#pragma once
// The section chips of the active piece: the sections of the piece the settings name, read live
// from the piece sections table in their order, each applying its stored metronome preset (or its
// current tempo) when chosen and becoming the active section. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

#include "db/database.h"

namespace tq::settings {
class SettingsStore;
}
namespace tq::metronome {
class TransportStore;
}

namespace tq::home {

// "tap:section-chip-<id>" by the identifier rule: lower case, other runs as "-", trimmed, 40 long.
QString sectionChipId(const QString& sectionId);

class SectionChips : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString pieceTitle READ pieceTitle NOTIFY changed)
  // [{id, name, active, actionId, line}]: `line` joins the tempo and the preset's description.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QVariant activeSectionId READ activeSectionId NOTIFY changed)
 public:
  SectionChips(db::Database* database, settings::SettingsStore* settings, metronome::TransportStore* transport,
               QObject* parent = nullptr);
  bool shown() const { return !sections_.isEmpty(); }
  QString pieceTitle() const { return pieceTitle_; }
  QVariantList sections() const { return sections_; }
  QVariant activeSectionId() const;
  // The section's preset, else its current tempo; then it becomes the active section.
  Q_INVOKABLE void choose(const QString& sectionId);
  // "No section": the metronome stays as it is.
  Q_INVOKABLE void chooseNone();
  void reload();

 Q_SIGNALS:
  void changed();

 private:
  db::Database* db_;
  QPointer<settings::SettingsStore> settings_;
  QPointer<metronome::TransportStore> transport_;
  db::ChangeSubscription subscription_;
  QString pieceTitle_;
  QVariantList sections_;
};

}  // namespace tq::home
