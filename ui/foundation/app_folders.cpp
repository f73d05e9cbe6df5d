/*
 * Decides which folders exports and backups go to and writes files there under names not yet
 * taken. A folder saved in the key-value store wins over a default built below a system folder,
 * and it is granted to the host before it is handed out. saveBytesAsFile runs the full path:
 * obtain the bytes, find and create the folder, write under a free name, then reveal the file. The
 * host may be null, and methods that need it then do nothing or report that they have no result.
 */
#include "foundation/app_folders.h"

#include "foundation/app_files.h"
#include "webview/key_value_store.h"

namespace tq::foundation {
namespace {

// Both separators count, so mixed paths work; the result is -1 when neither occurs.
qsizetype lastSeparator(const QString& path) {
  return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

QString withoutTrailingSeparators(QString path) {
  while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) path.chop(1);
  return path;
}

struct SplitName {
  QString stem;
  QString extension;  // with its dot
};

SplitName splitName(const QString& name) {
  qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Zero is included so that a leading dot starts no extension: ".profile" is all stem, while
  // "take.1.wav" splits into "take.1" and ".wav".
  if (dot <= 0) return {name, {}};
  return {name.left(dot), name.mid(dot)};
}

// Stem "Song" with extension ".wav" and number 2 gives "Song 2.wav".
QString numbered(const SplitName& n, int number) {
  return n.stem + QLatin1Char(' ') + QString::number(number) + n.extension;
}

// Accepts ASCII digits only, where QChar::isDigit would also take those of other scripts. Empty
// text is not a number.
bool allDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// Bounds the search in uniquePathIn, where each number costs a question to the host. The larger
// limit below bounds the write attempts in writeUniqueFile.
constexpr int kLastNumberTried = 99;
constexpr int kLastNumberWritten = 9999;

}  // namespace

// Gives nothing for a bare file name, nor when the only separator is the first character.
std::optional<QString> folderOf(const QString& path) {
  qsizetype at = lastSeparator(path);
  if (at <= 0) return std::nullopt;
  return path.left(at);
}

QString fileNameOf(const QString& path) {
  qsizetype at = lastSeparator(path);
  return at < 0 ? path : path.mid(at + 1);
}

QString joinPath(const QString& base, const QString& name) {
  QString b = withoutTrailingSeparators(base);
  if (b.isEmpty()) return name;
  // The base decides the separator: one backslash anywhere in it selects the backslash, otherwise
  // a slash is used.
  QChar separator = b.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
  return b + separator + name;
}

AppFolders::AppFolders(HostFileServices* host, webview::KeyValueStore& storage, const AppFiles& files)
    : host_(host), storage_(storage), files_(files) {}

// An empty value counts as unset, which lets exportFolder and backupFolder fall back to their
// defaults.
std::optional<QString> AppFolders::stored(const char* key) const {
  auto value = storage_.get(QString::fromLatin1(key));
  if (!value || value->isEmpty()) return std::nullopt;
  return value;
}

// An empty path leaves the earlier value in place, so a setting cannot be cleared through the
// setters.
void AppFolders::store(const char* key, const QString& path) {
  if (path.isEmpty()) return;
  (void)storage_.set(QString::fromLatin1(key), path);  // storage errors are ignored
}

std::optional<QString> AppFolders::systemFolder() const {
  if (!host_) return std::nullopt;
  // The order matters: downloads is used only when the host has no audio folder to offer.
  for (SystemFolder f : {SystemFolder::audio, SystemFolder::downloads}) {
    auto folder = host_->resolveDirectory(f);
    if (folder && !folder->isEmpty()) return folder;
  }
  return std::nullopt;
}

std::optional<QString> AppFolders::defaultExportFolder() const {
  auto folder = systemFolder();
  if (!folder) return std::nullopt;
  return joinPath(*folder, QString::fromLatin1(DEFAULT_FOLDER_NAME));
}

// Builds on the default export folder, not on the chosen one, so changing the export setting does
// not move the backups.
std::optional<QString> AppFolders::defaultBackupFolder() const {
  auto folder = defaultExportFolder();
  if (!folder) return std::nullopt;
  return joinPath(*folder, QString::fromLatin1(DEFAULT_BACKUP_SUBFOLDER));
}

std::optional<QString> AppFolders::exportFolderSetting() const { return stored(EXPORT_FOLDER_KEY); }
std::optional<QString> AppFolders::backupFolderSetting() const { return stored(BACKUP_FOLDER_KEY); }
std::optional<QString> AppFolders::lastBackupFile() const { return stored(BACKUP_LAST_FILE_KEY); }

std::optional<QString> AppFolders::exportFolder() const {
  if (auto chosen = exportFolderSetting()) {
    if (host_) host_->grantFolder(*chosen);  // chosen in an earlier session's dialog
    return chosen;
  }
  return defaultExportFolder();
}

std::optional<QString> AppFolders::backupFolder() const {
  if (auto chosen = backupFolderSetting()) {
    if (host_) host_->grantFolder(*chosen);
    return chosen;
  }
  return defaultBackupFolder();
}

std::optional<QString> AppFolders::folderInUse(FolderKind kind) const {
  return kind == FolderKind::exportFolder ? exportFolder() : backupFolder();
}

std::optional<QString> AppFolders::folderPickerStart(FolderKind kind) const {
  if (auto folder = folderInUse(kind)) return folder;
  if (!host_) return std::nullopt;
  auto downloads = host_->resolveDirectory(SystemFolder::downloads);
  if (downloads && !downloads->isEmpty()) return downloads;
  return std::nullopt;
}

void AppFolders::setExportFolder(const QString& path) { store(EXPORT_FOLDER_KEY, path); }
void AppFolders::setBackupFolder(const QString& path) { store(BACKUP_FOLDER_KEY, path); }
void AppFolders::rememberBackupWrite(const QString& path) { store(BACKUP_LAST_FILE_KEY, path); }

bool AppFolders::ensureFolder(const QString& path) {
  if (!host_ || path.isEmpty()) return false;
  return host_->makeFolder(path).ok();
}

// Only proposes a path and reserves nothing, so the name can be taken before the caller writes.
// writeUniqueFile covers that case by creating the file with writeNewFile.
QString AppFolders::uniquePathIn(const QString& folder, const QString& name) {
  const QString candidate = joinPath(folder, name);
  const SplitName parts = splitName(name);
  // Three states: free, taken, or unset when there is no host or its check failed. Only the unset
  // state leads to the guess from the last backup.
  std::optional<bool> exists;
  if (host_) {
    auto answer = host_->exists(candidate);
    if (answer.ok()) exists = *answer;
  }
  if (exists && !*exists) return candidate;
  if (exists) {
    for (int n = 2; n <= kLastNumberTried; ++n) {
      QString path = joinPath(folder, numbered(parts, n));
      auto there = host_->exists(path);
      // A failed check ends the search too and returns the untested path.
      if (!there.ok() || !*there) return path;
    }
    return candidate;  // every number taken: writeUniqueFile goes on numbering
  }
  // Existence unknown: go on from the last backup written into this folder.
  auto last = lastBackupFile();
  if (!last) return candidate;
  auto lastFolder = folderOf(*last);
  // Folders are compared without trailing separators or letter case; a last backup from another
  // folder says nothing about names in this one.
  if (!lastFolder ||
      withoutTrailingSeparators(*lastFolder).compare(withoutTrailingSeparators(folder), Qt::CaseInsensitive) != 0)
    return candidate;
  const QString lastName = fileNameOf(*last);
  // The last backup had the plain name, so the next one gets number 2.
  if (lastName.compare(parts.stem + parts.extension, Qt::CaseInsensitive) == 0)
    return joinPath(folder, numbered(parts, 2));
  const QString prefix = parts.stem + QLatin1Char(' ');
  if (lastName.startsWith(prefix, Qt::CaseInsensitive) && lastName.endsWith(parts.extension, Qt::CaseInsensitive) &&
      lastName.size() >= prefix.size() + parts.extension.size()) {
    // For the name "Backup.json" and a last file "Backup 7.json", the text between is "7" and the
    // result is "Backup 8.json". The size test above keeps this length from going negative.
    QString between = lastName.mid(prefix.size(), lastName.size() - prefix.size() - parts.extension.size());
    // Fewer than nine digits keeps toInt() + 1 within range, and numbers start at 2 because the
    // plain name stands for the first file.
    if (allDigits(between) && between.toLongLong() >= 2 && between.size() < 9)
      return joinPath(folder, numbered(parts, between.toInt() + 1));
  }
  return candidate;
}

Result<QString> AppFolders::writeUniqueFile(const QString& folder, const QString& name, const QByteArray& bytes) {
  if (!host_) return fail("no desktop shell");
  QString path = uniquePathIn(folder, name);
  // A failed result is a real error and ends the attempt; a false value only means that the name
  // is taken.
  auto written = host_->writeNewFile(path, bytes);
  if (!written.ok()) return fail(written.reason());
  if (*written) return path;
  // The name was taken after all (existence unknown, or a file came meanwhile): number on.
  const SplitName parts = splitName(name);
  // Numbers are added to the requested name, not to the path tried before, so a taken "Song 5.wav"
  // is followed by "Song 2.wav" and not by "Song 5 2.wav".
  for (int n = 2; n <= kLastNumberWritten; ++n) {
    path = joinPath(folder, numbered(parts, n));
    written = host_->writeNewFile(path, bytes);
    if (!written.ok()) return fail(written.reason());
    if (*written) return path;
  }
  return fail("no free file name for " + name.toStdString() + " in " + folder.toStdString());
}

// Without a host done runs before this method returns; otherwise it runs from the dialog's
// callback. A cancelled dialog and an empty choice both arrive as nullopt.
void AppFolders::pickFolder(const QString& title, const QString& defaultPath,
                            std::function<void(std::optional<QString>)> done) {
  if (!host_) {
    done(std::nullopt);
    return;
  }
  DialogOptions options;
  options.title = title;
  options.directory = true;
  options.defaultPath = defaultPath;
  // The callback captures the host pointer instead of this, so the host must stay alive until the
  // dialog answers.
  HostFileServices* host = host_;
  host_->openDialog(options, [host, done = std::move(done)](std::optional<QStringList> chosen) {
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty()) {
      done(std::nullopt);
      return;
    }
    // The grant comes before done so that the receiver can use the folder at once.
    host->grantFolder(chosen->first());
    done(chosen->first());
  });
}

void AppFolders::chooseFolder(FolderKind kind, std::function<void(std::optional<QString>)> done) {
  const bool isExport = kind == FolderKind::exportFolder;
  QString title = isExport ? QStringLiteral("Choose the export folder") : QStringLiteral("Choose the backup folder");
  // This callback captures this, so the AppFolders object must outlive the open dialog. The
  // setting is stored before done runs, and a cancelled choice leaves it as it was.
  pickFolder(title, folderPickerStart(kind).value_or(QString()),
             [this, isExport, done = std::move(done)](std::optional<QString> chosen) {
               if (chosen) isExport ? setExportFolder(*chosen) : setBackupFolder(*chosen);
               done(chosen);
             });
}

void AppFolders::revealInExplorer(const QString& path) {
  if (path.isEmpty() || !host_) return;
  (void)host_->revealItemInDir(path);  // errors are ignored
}

void AppFolders::revealFolder(FolderKind kind) {
  if (auto folder = folderInUse(kind)) revealInExplorer(*folder);
}

SaveResult AppFolders::saveBytesAsFile(const QString& name, const SaveData& data) {
  SaveResult result;
  QByteArray bytes;
  // A string in SaveData is an address to read from; the other alternative holds the bytes
  // themselves.
  if (const QString* url = std::get_if<QString>(&data)) {
    auto read = files_.readUrlAsBytes(*url);
    if (!read.ok()) {
      result.message = QString::fromStdString(read.reason());
      return result;
    }
    bytes = std::move(read.value());
  } else {
    bytes = std::get<QByteArray>(data);
  }
  // Empty content is reported as a failure, so no empty file is created.
  if (bytes.isEmpty()) {
    result.message = QStringLiteral("nothing to write");
    return result;
  }
  if (host_) {
    if (auto folder = exportFolder()) {
      // The result is not checked; the write that follows decides whether the save succeeds.
      ensureFolder(*folder);
      auto written = writeUniqueFile(*folder, name, bytes);
      if (!written.ok()) {
        result.message = QString::fromStdString(written.reason());
        return result;
      }
      revealInExplorer(*written);
      result.kind = SaveResult::Kind::saved;
      result.path = *written;
      return result;
    }
  }
  // Reached only without a host or without an export folder; a failed write has already returned
  // its message above.
  if (downloadBytesAsFile(name, bytes)) {
    result.kind = SaveResult::Kind::downloaded;
    result.fileName = name;
    return result;
  }
  result.message = QStringLiteral("download refused");
  return result;
}

bool AppFolders::downloadBytesAsFile(const QString&, const SaveData&) { return false; }

}  // namespace tq::foundation
