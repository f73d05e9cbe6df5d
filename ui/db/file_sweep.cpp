/*
 * Deletes import files that no stored text names. Candidates are gathered first, then database
 * values, key-value entries and recording side files all pass through one shared NameScan, and
 * what stays unmarked is removed. Removal comes last because any later text can still save a file;
 * a failed database scan removes nothing.
 */
#include "db/file_sweep.h"

#include <QRegularExpression>
#include <QUrl>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/js_json.h"
#include "db/database.h"
#include "webview/private_files.h"

namespace tq::db {
namespace {

// Candidate names by their stamp, marked as soon as some text holds one of them.
class NameScan {
 public:
  // The key runs up to and including the first "_", so "17_a.mp3" is filed under "17_". Names must
  // begin with digits and "_", since scan looks up no other keys.
  void add(const std::string& name) { byStamp_[name.substr(0, name.find('_') + 1)].insert(name); }
  // Every place in text where a run of digits and "_" starts is checked against the names with that stamp.
  void scan(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only the first digit of a run counts: "117_a.mp3" is looked up under "117_", never "17_".
      if (!isDigit(text[i]) || (i > 0 && isDigit(text[i - 1]))) continue;
      std::size_t j = i;
      while (j < text.size() && isDigit(text[j])) ++j;
      if (j >= text.size() || text[j] != '_') continue;
      const auto it = byStamp_.find(std::string(text.substr(i, j + 1 - i)));
      if (it == byStamp_.end()) continue;
      // Several names may share a stamp. A name that is only the start of a longer one in the text
      // still counts as named, which errs toward keeping the file.
      for (const std::string& name : it->second)
        if (text.substr(i, name.size()) == name) named_.insert(name);
    }
  }
  void scanText(const QString& text) {
    scan(text.toStdString());
    // Encoding can hide a stamp: "%2017_a.mp3" shows the run 2017 until decoding turns it into "
    // 17_a.mp3".
    if (text.contains(u'%')) scan(QUrl::fromPercentEncoding(text.toUtf8()).toStdString());
  }
  bool named(const std::string& name) const { return named_.contains(name); }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::map<std::string, std::set<std::string>> byStamp_;
  std::set<std::string> named_;
};

void scanJsonStrings(NameScan& scan, const Json& j) {
  if (j.is_string()) scan.scanText(QString::fromStdString(j.get<std::string>()));
  else if (j.is_array() || j.is_object())
    for (const Json& v : j) scanJsonStrings(scan, v);
}

}  // namespace

QStringList sweepUnnamedFiles(Database& db, const webview::PrivateFileSystem& files, const SweepTexts& texts,
                              const std::vector<SweptFolder>& folders) {
  if (!db.isOpen() || !db.openedCleanly() || db.degraded()) return {};
  NameScan scan;
  std::vector<std::pair<QStringList, QString>> candidates;
  for (const SweptFolder& swept : folders) {
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(swept.namePattern));
    for (const QString& name : files.list(swept.folder).value_or(QStringList())) {
      if (!pattern.match(name).hasMatch()) continue;
      if (files.info(swept.folder + QStringList{name}).kind != webview::EntryInfo::Kind::file) continue;
      candidates.emplace_back(swept.folder, name);
      scan.add(name.toStdString());
    }
  }
  if (candidates.empty()) return {};
  try {
    db.forEachStoredText([&](std::string_view text) { scan.scan(text); });
  } catch (const std::exception&) {
    return {};
  }
  for (const QString& value : texts.keyValues) {
    scan.scanText(value);
    const Json parsed = Json::parse(value.toStdString(), nullptr, false);
    if (!parsed.is_discarded()) scanJsonStrings(scan, parsed);
  }
  // A take cut off by a crash names its backing in its side files until the next recovery.
  const QStringList recordings{QStringLiteral("Documents"), QStringLiteral("recordings")};
  for (const QString& name : files.list(recordings).value_or(QStringList())) {
    if (!name.endsWith(QLatin1String(".json"))) continue;
    const auto read = files.read(recordings + QStringList{name});
    // A side file that cannot be read might name a candidate, so nothing is removed.
    if (read.error != webview::PrivateFileSystem::ReadError::none) return {};
    scan.scanText(QString::fromUtf8(read.bytes));
  }
  QStringList removed;
  for (const auto& [folder, name] : candidates) {
    if (scan.named(name.toStdString())) continue;
    // Only a removal that succeeded and answered true is listed.
    if (auto gone = files.remove(folder + QStringList{name}); gone.ok() && *gone) removed << (folder + QStringList{name}).join(u'/');
  }
  return removed;
}

}  // namespace tq::db
