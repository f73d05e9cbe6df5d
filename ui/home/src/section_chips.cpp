/*
 * Keeps the list of section chips for the active piece and acts on a chip being chosen. reload
 * rebuilds the list from the database whenever pieces, sections or the active ids in the settings
 * change, and signals only a real difference. choose first sets the metronome from the section's
 * preset or tempo, then stores the section as active and reloads. Database, settings and transport
 * may each be null, which drops just the part that needs them.
 */
#include "home/section_chips.h"

#include "db/section_preset.h"
#include "metronome/transport.h"
#include "settings/settings_store.h"

namespace tq::home {

namespace {

// A missing key, a database null and a value of another type all come back as none, so callers
// need a single check.
std::optional<std::string> textOf(const Json& row, const char* key) {
  if (row.is_object() && row.contains(key) && row[key].is_string()) return row[key].get<std::string>();
  return std::nullopt;
}

Json numberOrNull(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_number() ? row[key] : Json();
}

// A current tempo of 80 with a target of 120 reads "♩ 80 → 120"; without a current tempo a dash
// stands in, and without a target the arrow is left out.
QString tempoLine(const db::EffectiveBpm& bpm) {
  QString line = QStringLiteral("\u2669 ") + (bpm.current ? QString::number(*bpm.current) : QStringLiteral("\u2014"));
  if (bpm.target) line += QStringLiteral(" \u2192 ") + QString::number(*bpm.target);
  return line;
}

}  // namespace

// Lowers the text and turns each run of other characters into one dash: "Intro_01!!" becomes
// "tap:section-chip-intro-01". The cut at 40 leaves 27 characters for the id after the 13 of the
// prefix.
QString sectionChipId(const QString& sectionId) {
  QString slug;
  bool dash = false;
  for (QChar c : (QStringLiteral("section-chip-") + sectionId).toLower()) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      slug += c;
      dash = false;
    } else if (!dash) {
      slug += u'-';
      dash = true;
    }
  }
  if (slug.startsWith(u'-')) slug.remove(0, 1);
  if (slug.endsWith(u'-')) slug.chop(1);
  if (slug.isEmpty()) slug = QStringLiteral("x");
  return QStringLiteral("tap:") + slug.left(40);
}

SectionChips::SectionChips(db::Database* database, settings::SettingsStore* settings, metronome::TransportStore* transport,
                           QObject* parent)
    : QObject(parent), db_(database), settings_(settings), transport_(transport) {
  if (db_) {
    // The listener captures this, so subscription_ must not outlive the object.
    subscription_ = db_->addDatabaseChangeListener([this](const db::DatabaseChangeEvent& e) {
      if (e.tableName == "piece_sections" || e.tableName == "pieces") reload();
    });
  }
  if (settings_) {
    connect(settings_, &settings::SettingsStore::activePieceIdChanged, this, &SectionChips::reload);
    connect(settings_, &settings::SettingsStore::activeSectionIdChanged, this, &SectionChips::reload);
  }
  reload();
}

QVariant SectionChips::activeSectionId() const { return settings_ ? settings_->activeSectionId() : QVariant(); }

void SectionChips::reload() {
  QVariantList next;
  QString title;
  const QVariant piece = settings_ ? settings_->activePieceId() : QVariant();
  if (db_ && db_->isOpen() && piece.isValid() && !piece.isNull() && !piece.toString().isEmpty()) {
    const std::string pieceId = piece.toString().toStdString();
    const auto song = db_->getFirstSync("SELECT title, current_bpm, target_bpm FROM pieces WHERE id = ?", {pieceId});
    // Stays an empty object when the piece has no row; the chips are then still listed, but
    // without a tempo part.
    Json songKeys = Json::object();
    if (song) {
      title = QString::fromStdString(textOf(*song, "title").value_or(""));
      songKeys = Json{{"currentBpm", numberOrNull(*song, "current_bpm")}, {"targetBpm", numberOrNull(*song, "target_bpm")}};
    }
    const QString active = activeSectionId().toString();
    const auto rows = db_->getAllSync(
        "SELECT id, name, bpm_current, bpm_target, preset FROM piece_sections WHERE piece_id = ? AND deleted_at IS NULL "
        "ORDER BY sort_order ASC",
        {pieceId});
    for (const Json& row : rows) {
      const QString id = QString::fromStdString(textOf(row, "id").value_or(""));
      QStringList parts;
      if (song) {
        const Json sectionKeys{{"bpmCurrent", numberOrNull(row, "bpm_current")}, {"bpmTarget", numberOrNull(row, "bpm_target")}};
        parts << tempoLine(db::effectiveSectionBpm(sectionKeys, songKeys));
      }
      if (const auto preset = db::parseSectionPreset(textOf(row, "preset"))) {
        const db::PresetSummary summary = db::describeSectionPreset(*preset);
        // A trainer text takes the place of the general line, so a chip shows one of them and not
        // both.
        parts << (summary.trainer ? *summary.trainer : summary.line);
      }
      next.append(QVariantMap{{"id", id},
                              {"name", QString::fromStdString(textOf(row, "name").value_or(""))},
                              {"active", id == active},
                              {"actionId", sectionChipId(id)},
                              {"line", parts.join(QStringLiteral(" \u00b7 "))}});
    }
  }
  // One choice can run reload twice, through the settings signal and directly, and this comparison
  // keeps the second run from emitting changed again.
  if (next == sections_ && title == pieceTitle_) return;
  sections_ = next;
  pieceTitle_ = title;
  Q_EMIT changed();
}

// An unknown section id returns before anything is touched, so the active section stays as it was.
void SectionChips::choose(const QString& sectionId) {
  if (!db_ || !db_->isOpen()) return;
  const auto row = db_->getFirstSync("SELECT piece_id, bpm_current, bpm_target, preset FROM piece_sections WHERE id = ?",
                                     {sectionId.toStdString()});
  if (!row) return;
  if (transport_) {
    if (const auto preset = db::parseSectionPreset(textOf(*row, "preset"))) {
      transport_->applySectionPreset(*preset);
    } else if (const auto pieceId = textOf(*row, "piece_id")) {
      // Without a preset the section's current tempo, when the piece is known and one exists.
      if (const auto song = db_->getFirstSync("SELECT current_bpm, target_bpm FROM pieces WHERE id = ?", {*pieceId})) {
        // The same tempo rule as in reload, so the metronome gets the current tempo that the
        // chip's line shows.
        const Json sectionKeys{{"bpmCurrent", numberOrNull(*row, "bpm_current")}, {"bpmTarget", numberOrNull(*row, "bpm_target")}};
        const Json songKeys{{"currentBpm", numberOrNull(*song, "current_bpm")}, {"targetBpm", numberOrNull(*song, "target_bpm")}};
        if (const auto bpm = db::effectiveSectionBpm(sectionKeys, songKeys).current)
          transport_->setMetronome(Json{{"bpm", static_cast<double>(*bpm)}});
      }
    }
  }
  // Comes after the row is found and the metronome is set; it runs even when the section has
  // neither preset nor tempo.
  if (settings_) (void)settings_->setActiveSection(sectionId);
  reload();
}

// Clears the active section but leaves the metronome at whatever the last choice set.
void SectionChips::chooseNone() {
  if (settings_) (void)settings_->setActiveSection(std::nullopt);
  reload();
}

}  // namespace tq::home
