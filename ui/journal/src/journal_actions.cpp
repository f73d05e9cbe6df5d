/*
 * Carries out the edits made in the journal: it checks ids and text, trims what was typed and
 * hands the change to the repository, or to the settings store for the sort order and the active
 * song or section. Without a repository, or with an empty id, an action changes nothing and
 * returns an empty or false result. Inserts of several rows share one transaction. Before a song
 * or section is archived or deleted, the settings let go of it if it is the active one.
 */
#include "journal/journal_actions.h"

#include <algorithm>

#include "db/repository.h"
#include "db/section_preset.h"
#include "foundation/app_files.h"
#include "journal/piece_page.h"
#include "journal/song_material.h"
#include "journal/tour_demo.h"
#include "settings/settings_store.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

// Opens no transaction itself; createSong and addScores wrap it in theirs. A key missing from the
// map becomes an empty string.
db::Id createScoreRow(db::Repository& repository, const db::Id& pieceId, const QVariantMap& s) {
  db::NewScore score;
  score.kind = s.value("kind").toString().toStdString();
  score.title = s.value("title").toString();
  score.fileName = s.value("fileName").toString();
  score.filePath = s.value("filePath").toString();
  score.pieceId = pieceId;
  return repository.createScore(score);
}

// The path comes from "uri" here, not from "filePath" as for scores. The source records the
// origin: "song_sheet" from createSong, "file" from addBacking.
db::Id createBackingRow(db::Repository& repository, const db::Id& pieceId, const QVariantMap& b, const char* source) {
  db::NewBacking backing;
  backing.name = b.value("name").toString();
  backing.fileName = b.value("fileName").toString();
  backing.filePath = b.value("uri").toString();
  backing.pieceId = pieceId;
  backing.source = source;
  return repository.createBacking(backing);
}

}  // namespace

JournalActions::JournalActions(db::Repository* repository, settings::SettingsStore* settings, QObject* parent)
    : QObject(parent), repository_(repository), settings_(settings) {}

// Clears the active song only if it is this one; another active song stays.
void JournalActions::forgetActive(const QString& pieceId) {
  if (settings_ && settings_->state().activePieceId == pieceId) (void)settings_->setActivePiece(std::nullopt);
}

// Returns the new song's id, or an empty string if the trimmed title is empty and nothing was
// written.
QString JournalActions::createSong(const QString& title, const QString& composer, int targetBpm,
                                   const QVariantList& scores, const QVariantList& backings) {
  const QString name = title.trimmed();
  if (!repository_ || name.isEmpty()) return {};
  db::NewPiece piece;
  piece.title = name;
  // A blank composer is left unset rather than stored as an empty string.
  if (!composer.trimmed().isEmpty()) piece.composer = composer.trimmed();
  piece.targetBpm = targetBpm;
  db::Id id;
  // The song and its rows are written in one transaction, and the rows need the id that
  // createPiece returns, so the song comes first.
  repository_->database().withTransactionSync([&] {
    id = repository_->createPiece(piece);
    for (const QVariant& v : scores) createScoreRow(*repository_, id, v.toMap());
    for (const QVariant& v : backings) createBackingRow(*repository_, id, v.toMap(), "song_sheet");
  });
  return QString::fromStdString(id);
}

// Text that is no whole number, or is 0 or less, keeps the current tempo; other numbers are
// limited to the range. "20" gives 30, "500" gives 300 and "abc" leaves it as it was.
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

// Blank text is passed on as nullopt, so emptying the field clears the notes instead of storing an
// empty string.
void JournalActions::saveSessionNotes(const QString& sessionId, const QString& text) {
  if (!repository_ || sessionId.isEmpty()) return;
  const QString trimmed = text.trimmed();
  repository_->updateSessionNotes(sessionId.toStdString(), trimmed.isEmpty() ? std::nullopt : std::optional(trimmed));
}

// A tap on the level already set takes one off, which is the way back to zero: level 3 tapped at 3
// gives 2, tapped at 5 gives 5, and level 1 tapped at 1 gives 0.
int tappedLevel(int level, int n) { return n == level ? n - 1 : n; }

void JournalActions::renameSong(const QString& pieceId, const QString& title) {
  if (repository_ && !pieceId.isEmpty() && !title.trimmed().isEmpty())
    repository_->updatePiece(pieceId.toStdString(), {{"title", title.trimmed().toStdString()}});
}

// Unlike a title, a composer may be emptied: blank text writes an explicit null, where renameSong
// ignores it.
void JournalActions::setComposer(const QString& pieceId, const QString& composer) {
  if (!repository_ || pieceId.isEmpty()) return;
  const QString c = composer.trimmed();
  repository_->updatePiece(pieceId.toStdString(), {{"composer", c.isEmpty() ? tq::Json(nullptr) : tq::Json(c.toStdString())}});
}

void JournalActions::tapSongLevel(const QString& pieceId, int level, int n) {
  if (repository_ && !pieceId.isEmpty()) repository_->setStudyLevel(pieceId.toStdString(), tappedLevel(level, n));
}

// "target" changes the song's goal; any other value of which logs the tempo through logBpm. False
// means that the text was no usable tempo or there was nothing to write to.
bool JournalActions::typeSongTempo(const QString& pieceId, const QString& which, const QString& text) {
  const auto bpm = typedPageTempo(text);
  if (!repository_ || pieceId.isEmpty() || !bpm) return false;
  if (which == QLatin1String("target"))
    repository_->updatePiece(pieceId.toStdString(), {{"targetBpm", *bpm}});
  else
    repository_->logBpm(pieceId.toStdString(), *bpm);
  return true;
}

// An empty result covers both refused input and a repository that created no section.
QString JournalActions::addSection(const QString& pieceId, const QString& name) {
  if (!repository_ || pieceId.isEmpty() || name.trimmed().isEmpty()) return {};
  return QString::fromStdString(repository_->createPieceSection(pieceId.toStdString(), name.trimmed()).value_or(""));
}

void JournalActions::swapSections(const QString& idA, int orderA, const QString& idB, int orderB) {
  if (repository_ && !idA.isEmpty() && !idB.isEmpty())
    repository_->swapPieceSectionOrder(idA.toStdString(), orderA, idB.toStdString(), orderB);
}

void JournalActions::deleteSection(const QString& sectionId) {
  if (!repository_ || sectionId.isEmpty()) return;
  if (settings_ && settings_->state().activeSectionId == sectionId) (void)settings_->setActiveSection(std::nullopt);
  repository_->softDeletePieceSection(sectionId.toStdString());
}

// The event is tracked only after the repository has returned an id, so a note that was not
// created is not counted.
bool JournalActions::addNote(const QString& pieceId, const QString& text, const QString& sectionId) {
  if (!repository_ || pieceId.isEmpty() || text.trimmed().isEmpty()) return false;
  const auto id = repository_->createPieceNote(pieceId.toStdString(), text.trimmed(),
                                               sectionId.isEmpty() ? std::nullopt : std::optional(sectionId.toStdString()));
  if (id && hooks_.track) hooks_.track(QStringLiteral("journal_entry_created"));
  return id.has_value();
}

void JournalActions::deleteNote(const QString& noteId) {
  if (repository_ && !noteId.isEmpty()) repository_->softDeletePieceNote(noteId.toStdString());
}

// The caller knows only the id, so the file path is read from the row first. A row without a path
// skips the file removal but is still marked as deleted.
void JournalActions::deleteBacking(const QString& backingId) {
  if (!repository_ || backingId.isEmpty()) return;
  const auto row = repository_->database().getFirstSync("SELECT file_path FROM backings WHERE id = ?", {backingId.toStdString()});
  if (row && (*row)["file_path"].is_string())
    (void)deleteBackingFile(files_ ? *files_ : foundation::appFiles(), QString::fromStdString((*row)["file_path"].get<std::string>()));
  repository_->softDeleteBacking(backingId.toStdString());
}

// The tempo is limited to the page's range before it reaches the hook.
void JournalActions::startPractice(const QString& pieceId, const QString& title, int bpm) {
  if (hooks_.startPractice && !pieceId.isEmpty()) hooks_.startPractice(pieceId, title, std::clamp(bpm, PAGE_BPM_MIN, PAGE_BPM_MAX));
}

// Returns the id of the first score added, or an empty string for an empty list.
QString JournalActions::addScores(const QString& pieceId, const QVariantList& scores) {
  if (!repository_ || pieceId.isEmpty()) return {};
  db::Id first;
  repository_->database().withTransactionSync([&] {
    for (const QVariant& v : scores) {
      const db::Id id = createScoreRow(*repository_, pieceId.toStdString(), v.toMap());
      if (first.empty()) first = id;
    }
  });
  return QString::fromStdString(first);
}

QString JournalActions::addBacking(const QString& pieceId, const QVariantMap& backing) {
  if (!repository_ || pieceId.isEmpty()) return {};
  return QString::fromStdString(createBackingRow(*repository_, pieceId.toStdString(), backing, "file"));
}

void JournalActions::renameSection(const QString& sectionId, const QString& name) {
  if (repository_ && !sectionId.isEmpty() && !name.trimmed().isEmpty())
    repository_->updatePieceSection(sectionId.toStdString(), {{"name", name.trimmed().toStdString()}});
}

void JournalActions::tapSectionLevel(const QString& sectionId, int level, int n) {
  if (repository_ && !sectionId.isEmpty()) repository_->setPieceSectionLevel(sectionId.toStdString(), tappedLevel(level, n));
}

// Both tempos are fields of the section here, with no log as for a song: "target" sets bpmTarget,
// anything else bpmCurrent.
bool JournalActions::typeSectionTempo(const QString& sectionId, const QString& which, const QString& text) {
  const auto bpm = typedPageTempo(text);
  if (!repository_ || sectionId.isEmpty() || !bpm) return false;
  repository_->updatePieceSection(sectionId.toStdString(), {{which == QLatin1String("target") ? "bpmTarget" : "bpmCurrent", *bpm}});
  return true;
}

// Explicit nulls clear the section's own tempos; a 0 would be stored as a value.
void JournalActions::useSongTempo(const QString& sectionId) {
  if (repository_ && !sectionId.isEmpty())
    repository_->updatePieceSection(sectionId.toStdString(), {{"bpmCurrent", nullptr}, {"bpmTarget", nullptr}});
}

// Without a hook or a metronome record it returns false before writing, so an existing preset
// stays.
bool JournalActions::savePreset(const QString& sectionId) {
  if (!repository_ || sectionId.isEmpty() || !hooks_.metronomeRecord) return false;
  const auto record = hooks_.metronomeRecord();
  if (!record) return false;
  repository_->setPieceSectionPreset(sectionId.toStdString(), db::serializeSectionPreset(db::captureSectionPreset(*record)));
  return true;
}

QString JournalActions::seedTourPlan() {
  if (!repository_) return {};
  // The qualifier is needed: this method's name hides the free function of the same name. The id
  // is returned whatever the seeding did, and the error hook goes along with the call.
  journal::seedTourPlan(repository_->database(), repository_->database().now(), hooks_.reportError);
  return QString::fromLatin1(tour::DEMO_PLAN_ID);
}

}  // namespace tq::journal
