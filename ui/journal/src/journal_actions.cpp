#include "journal/journal_actions.h"

#include <algorithm>

#include "db/repository.h"
#include "settings/settings_store.h"

namespace tq::journal {

JournalActions::JournalActions(db::Repository* repository, settings::SettingsStore* settings, QObject* parent)
    : QObject(parent), repository_(repository), settings_(settings) {}

void JournalActions::forgetActive(const QString& pieceId) {
  if (settings_ && settings_->state().activePieceId == pieceId) (void)settings_->setActivePiece(std::nullopt);
}

QString JournalActions::createSong(const QString& title, const QString& composer, int targetBpm,
                                   const QVariantList& scores, const QVariantList& backings) {
  const QString name = title.trimmed();
  if (!repository_ || name.isEmpty()) return {};
  db::NewPiece piece;
  piece.title = name;
  if (!composer.trimmed().isEmpty()) piece.composer = composer.trimmed();
  piece.targetBpm = targetBpm;
  db::Id id;
  repository_->database().withTransactionSync([&] {
    id = repository_->createPiece(piece);
    for (const QVariant& v : scores) {
      const QVariantMap s = v.toMap();
      db::NewScore score;
      score.kind = s.value("kind").toString().toStdString();
      score.title = s.value("title").toString();
      score.fileName = s.value("fileName").toString();
      score.filePath = s.value("filePath").toString();
      score.pieceId = id;
      repository_->createScore(score);
    }
    for (const QVariant& v : backings) {
      const QVariantMap b = v.toMap();
      db::NewBacking backing;
      backing.name = b.value("name").toString();
      backing.fileName = b.value("fileName").toString();
      backing.filePath = b.value("uri").toString();
      backing.pieceId = id;
      backing.source = "song_sheet";
      repository_->createBacking(backing);
    }
  });
  return QString::fromStdString(id);
}

int JournalActions::typedTargetTempo(const QString& text, int current) const {
  bool ok = false;
  const int typed = text.trimmed().toInt(&ok);
  if (!ok || typed <= 0) return current;
  return std::clamp(typed, 30, 300);
}

void JournalActions::openSong(const QString& pieceId) {
  if (repository_ && !pieceId.isEmpty()) repository_->touchOpened(pieceId.toStdString());
}

void JournalActions::archiveSong(const QString& pieceId) {
  if (!repository_ || pieceId.isEmpty()) return;
  forgetActive(pieceId);
  repository_->archivePiece(pieceId.toStdString());
}

void JournalActions::restoreSong(const QString& pieceId) {
  if (repository_ && !pieceId.isEmpty()) repository_->unarchivePiece(pieceId.toStdString());
}

void JournalActions::deleteSong(const QString& pieceId) {
  if (!repository_ || pieceId.isEmpty()) return;
  forgetActive(pieceId);
  repository_->softDeletePiece(pieceId.toStdString());
}

void JournalActions::deleteSession(const QString& sessionId) {
  if (repository_ && !sessionId.isEmpty()) repository_->discardSession(sessionId.toStdString());
}

void JournalActions::setSongSort(const QString& sort) {
  if (settings_) (void)settings_->setJournalSongSort(sort);
}

void JournalActions::saveSessionNotes(const QString& sessionId, const QString& text) {
  if (!repository_ || sessionId.isEmpty()) return;
  const QString trimmed = text.trimmed();
  repository_->updateSessionNotes(sessionId.toStdString(), trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
}

}  // namespace tq::journal
