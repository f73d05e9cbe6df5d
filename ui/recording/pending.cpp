/*
 * Keeps a JSON side file beside a take while it is recorded, so that a later start can turn what
 * was left behind into a logged take. begin writes the record and marks the take as active,
 * updateContext puts later changes into a separate state file, and read lays that state over the
 * record. recover lists the recordings folder, skips active takes and either probes the finished
 * file or has rebuild make one from the partial data. It deletes the side and partial files once
 * the take is logged or relinked, or nothing is left to save.
 */
#include "recording/pending.h"

#include <cmath>
#include <cstring>

#include "foundation/app_files.h"
#include "recording/opus_webm.h"
#include "recording/take_files.h"

namespace tq::recording {

namespace {

// Valid JSON that is not an object, such as an array, counts as unreadable just like a syntax
// error, so callers can index the result by key.
std::optional<Json> parseObject(const QString& text) {
  try {
    Json j = Json::parse(text.toStdString());
    if (j.is_object()) return j;
  } catch (...) {
  }
  return std::nullopt;
}

// A missing key and a value of the wrong type both give nullopt instead of throwing. Booleans also
// accept numbers, so 0 reads as false and 1 as true. Numbers pass through double and are cut, not
// rounded, for integer types: 3.7 read as long long gives 3.
template <class T>
std::optional<T> field(const Json& o, const char* key) {
  if (!o.contains(key)) return std::nullopt;
  const Json& v = o[key];
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_string()) return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
  } else {
    if (v.is_number() && std::isfinite(v.get<double>())) return static_cast<T>(v.get<double>());
  }
  return std::nullopt;
}

std::optional<QString> qfield(const Json& o, const char* key) {
  if (auto s = field<std::string>(o, key)) return QString::fromStdString(*s);
  return std::nullopt;
}

QString sidePath(const QString& p) { return p + kPendingSuffix; }
QString statePath(const QString& p) { return p + kPendingStateSuffix; }

}  // namespace

db::NewRecording takeRecordFromContext(const Json& c) {
  db::NewRecording r;
  if (!c.is_object()) return r;
  if (auto v = qfield(c, "takeName")) r.takeName = *v;
  // Rounded to the nearest whole beat, so 119.6 is stored as 120. A missing or non-numeric value
  // becomes 0.
  r.bpm = static_cast<long long>(std::llround(field<double>(c, "bpm").value_or(0)));
  r.pieceId = field<std::string>(c, "pieceId");
  r.sectionId = field<std::string>(c, "sectionId");
  r.sessionId = field<std::string>(c, "sessionId");
  r.projectId = field<std::string>(c, "projectId");
  r.backingTrackId = field<std::string>(c, "backingTrackId");
  r.scoreId = field<std::string>(c, "scoreId");
  r.takeOffsetSec = field<double>(c, "takeOffsetSec");
  r.takeStartSec = field<double>(c, "takeStartSec");
  r.origin = field<std::string>(c, "origin");
  r.accompaniment = field<std::string>(c, "accompaniment");
  r.takeKind = field<std::string>(c, "takeKind");
  r.sourceType = field<std::string>(c, "sourceType");
  r.withClick = field<bool>(c, "withClick");
  r.scoreUri = qfield(c, "scoreUri");
  r.startMeasure = field<long long>(c, "startMeasure");
  r.countInBars = field<long long>(c, "countInBars");
  return r;
}

PendingRecordings::PendingRecordings(foundation::AppFiles& files, const Clock& clock) : files_(files), clock_(clock) {}

Status PendingRecordings::begin(const QString& startPath, const Json& context) {
  const Json record{{"uri", startPath.toStdString()},
                    {"startedAt", clock_.nowMs()},
                    {"context", context.is_object() ? context : Json::object()}};
  // The take becomes active only after its side file is written; a failed write returns with
  // active_ unchanged.
  if (auto st = files_.writeAsString(sidePath(startPath), QString::fromStdString(toJsJson(record))); !st) return st;
  active_.insert(normaliseTakePath(startPath));
  return {};
}

// The side file must exist and parse, but the state file is optional: when it is absent or
// damaged, the record from begin stands alone.
Result<PendingRecording> PendingRecordings::read(const QString& startPath) const {
  auto side = files_.readAsString(sidePath(startPath));
  if (!side) return fail(side.reason());
  auto record = parseObject(*side);
  if (!record) return fail("the side file of " + startPath.toStdString() + " is not a JSON object");
  if (auto state = files_.readAsString(statePath(startPath)); state) {
    if (auto over = parseObject(*state)) {
      // The overlay works on whole top-level keys, so the state's context replaces the earlier
      // one. The uri is put back afterwards, because the side file alone decides which take is
      // meant.
      const Json uri = record->contains("uri") ? (*record)["uri"] : Json();
      for (auto it = over->begin(); it != over->end(); ++it) (*record)[it.key()] = it.value();
      (*record)["uri"] = uri;
    }
  }
  // A record without a uri also ends here, since the lookup then finds null, which is not a
  // string.
  if (!(*record)["uri"].is_string()) return fail("the side file of " + startPath.toStdString() + " names no take");
  PendingRecording out;
  out.uri = QString::fromStdString((*record)["uri"].get<std::string>());
  out.startedAt = field<std::int64_t>(*record, "startedAt").value_or(0);
  if (record->contains("context") && (*record)["context"].is_object()) out.context = (*record)["context"];
  return out;
}

void PendingRecordings::updateContext(const QString& startPath, const Json& patch) {
  auto record = read(startPath);
  if (!record || !patch.is_object()) return;
  Json context = record->context;
  // The merge is shallow: {"bpm":90,"takeName":"A"} patched with {"bpm":100} keeps the name and
  // changes the tempo, while a nested value is replaced whole. The result goes to the state file,
  // so a write that breaks off leaves the record from begin readable.
  for (auto it = patch.begin(); it != patch.end(); ++it) context[it.key()] = it.value();
  const Json whole{{"uri", record->uri.toStdString()}, {"startedAt", record->startedAt}, {"context", context}};
  (void)files_.writeAsString(statePath(startPath), QString::fromStdString(toJsJson(whole)));
}

// Removes the bookkeeping and partial data but leaves the take file itself. Results are ignored,
// as some of the four files may not exist.
void PendingRecordings::deleteFiles(const QString& startPath) {
  for (const char* suffix : {kPendingSuffix, kPendingStateSuffix, ".partial", ".partial.json"})
    (void)files_.deleteAsync(startPath + suffix);
}

void PendingRecordings::discard(const QString& startPath) {
  active_.remove(normaliseTakePath(startPath));
  deleteFiles(startPath);
}

bool PendingRecordings::isActive(const QString& startPath) const { return active_.contains(normaliseTakePath(startPath)); }

// Tries the longest prefix of the partial data first and falls back slice by slice until one
// decodes with a positive duration, then writes that prefix as a finished file. The partial files
// are left for the caller, who deletes or keeps them according to the outcome.
PendingRecordings::RebuildAnswer PendingRecordings::rebuild(const QString& startPath, const RecoveryHooks& hooks) {
  QString mime = "audio/webm";
  std::vector<qint64> sizes;
  if (auto text = files_.readAsString(startPath + ".partial.json"); text) {
    if (auto index = parseObject(*text)) {
      if (auto m = qfield(*index, "mime"); m && !m->isEmpty()) mime = *m;
      if (index->contains("chunkSizes") && (*index)["chunkSizes"].is_array())
        for (const Json& s : (*index)["chunkSizes"])
          if (s.is_number()) sizes.push_back(static_cast<qint64>(s.get<double>()));
    }
  }
  auto data = files_.readAsBytes(startPath + ".partial");
  // This outcome lets recover delete the leftovers, while undecodable makes it keep them, so the
  // two must stay distinct.
  if (!data || data->isEmpty()) return {RebuildOutcome::nothingThere, {}};
  if (!hooks.decodeDurationSec) return {RebuildOutcome::undecodable, {}};
  const qint64 length = data->size();
  std::vector<qint64> cuts;
  qint64 sum = 0;
  for (qint64 s : sizes) cuts.push_back(sum += s);
  // The whole data is tried as well when the index does not end exactly there. Sizes 100, 80 and
  // 90 give cuts 100, 180 and 270; with 250 bytes present, 250 is added and tried first, 270 is
  // skipped, then 180 and 100 follow.
  if (cuts.empty() || cuts.back() != length) cuts.push_back(length);
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    const qint64 cut = *it;
    if (cut <= 0) break;
    if (cut > length) continue;  // an index that lists more than the data holds
    const QByteArray prefix = data->left(cut);
    const auto seconds = hooks.decodeDurationSec(prefix);
    if (!seconds || *seconds <= 0) continue;
    const QString finalUri = withExtension(startPath, recoveredExtensionForMime(mime));
    // The slices grew with the take; the rebuilt file gets its length and cues like a stopped one.
    const Bytes finished = finishedTake(std::span(reinterpret_cast<const std::uint8_t*>(prefix.constData()),
                                                  static_cast<std::size_t>(prefix.size())));
    const QByteArray file(reinterpret_cast<const char*>(finished.data()), static_cast<qsizetype>(finished.size()));
    if (!files_.writeAsBytes(finalUri, file)) return {RebuildOutcome::writeFailed, {}};
    return {RebuildOutcome::rebuilt, {*seconds, finalUri}};
  }
  return {RebuildOutcome::undecodable, {}};
}

// Returns how many takes were logged or relinked. Orphans first get a side file of their own, so
// that the second loop handles every lost take in the same way.
int PendingRecordings::recover(const RecoveryHooks& hooks) {
  const QString folder = kRecordingsFolder;
  const QStringList names = files_.listDirectory(folder);
  if (names.isEmpty()) return 0;
  QStringList sides;
  QStringList orphans;
  const QSet<QString> present(names.begin(), names.end());
  for (const QString& n : names) {
    if (n.endsWith(kPendingSuffix)) sides << n;
    else if (orphanTakeMs(n)) orphans << n;
  }
  if (sides.isEmpty() && orphans.isEmpty()) return 0;

  QSet<QString> known;
  try {
    if (hooks.knownPaths)
      for (const QString& p : hooks.knownPaths()) known.insert(normaliseTakePath(p));
  } catch (...) {
    return 0;  // without the known paths every saved take would look lost
  }

  for (const QString& name : orphans) {
    const QString uri = folder + name;
    const QString norm = normaliseTakePath(uri);
    // The check against present keeps an existing side record, with its context, from being
    // overwritten by an empty one and listed twice.
    if (known.contains(norm) || active_.contains(norm) || present.contains(name + kPendingSuffix)) continue;
    // The start time comes from the file name, as nothing else is recorded about an orphan.
    const Json record{{"uri", uri.toStdString()}, {"startedAt", *orphanTakeMs(name)}, {"context", Json::object()}};
    if (!files_.writeAsString(sidePath(uri), QString::fromStdString(toJsJson(record)))) continue;
    sides << name + kPendingSuffix;
  }

  int count = 0;
  for (const QString& side : sides) {
    try {
      const QString startPath = folder + side.left(side.size() - static_cast<qsizetype>(std::strlen(kPendingSuffix)));
      auto record = read(startPath);
      if (!record) continue;
      const QString norm = normaliseTakePath(record->uri);
      // A take that is being recorded now must keep its side and partial files, so it is passed
      // over before anything is probed or deleted.
      if (active_.contains(norm)) continue;
      if (known.contains(norm)) {
        // A record that names the start path itself belongs to a take whose file could not be
        // written: its partial files are the take, rebuilt here under the record.
        if (hooks.relinkTake && !files_.getInfo(norm).exists && files_.getInfo(startPath + ".partial").exists) {
          const auto answer = rebuild(startPath, hooks);
          if (answer.outcome == RebuildOutcome::rebuilt) {
            hooks.relinkTake(record->uri, answer.take.finalUri, answer.take.durationSec);
            known.insert(normaliseTakePath(answer.take.finalUri));
            ++count;
          } else if (answer.outcome != RebuildOutcome::nothingThere) {
            continue;  // the only copy: kept for the next start
          }
        }
        deleteFiles(startPath);
        continue;
      }
      // Logging comes before deleteFiles in both paths below. If logTake throws, the outer catch
      // leaves the files in place and a later start can try again. Adding the path to known stops
      // another side file from logging the same take twice.
      auto log = [&](const QString& filePath, double durationSec) {
        db::NewRecording take = takeRecordFromContext(record->context);
        if (take.takeName.trimmed().isEmpty())
          take.takeName = QString("Recovered recording · ") + enUsDateTime(record->startedAt);
        take.filePath = filePath;
        take.durationSec = durationSec;
        if (hooks.logTake) hooks.logTake(take);
        known.insert(normaliseTakePath(filePath));
        ++count;
      };
      // With no take file on disk, the partial data is the remaining source.
      if (!files_.getInfo(norm).exists) {
        const auto answer = rebuild(startPath, hooks);
        if (answer.outcome == RebuildOutcome::rebuilt) {
          log(answer.take.finalUri, answer.take.durationSec);
        } else if (answer.outcome != RebuildOutcome::nothingThere) {
          continue;  // the partial data is the only copy of the take: keep it for the next start
        }
        deleteFiles(startPath);
        continue;
      }
      const auto seconds = hooks.probeDurationSec ? hooks.probeDurationSec(norm) : std::nullopt;
      // A file that cannot be probed, or shows no positive length, is neither logged nor deleted.
      if (!seconds || *seconds <= 0) continue;
      log(record->uri, *seconds);
      deleteFiles(startPath);
    } catch (...) {
      // one bad take never stops the others; its files stay
    }
  }
  return count;
}

}  // namespace tq::recording
