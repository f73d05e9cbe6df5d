/*
 * Stands in for a sync engine where none is available. SyncModule answers "unsupported" and logs a
 * single warning however many of its calls are made. Sync asks the module first, then records a
 * phase in SyncStore, which tells its listeners. The diagnostics text joins that stored state with
 * counts of dirty rows read from the database.
 */
#include "db/sync.h"

#include <QDateTime>
#include <algorithm>

namespace tq::db {

void SyncStore::setPhase(const QString& phase) {
  // An unchanged phase returns before the signal, so two syncNow calls in a row emit changed() at
  // most once.
  if (phase_ == phase) return;
  phase_ = phase;
  emit changed();
}

void SyncModule::warnOnce() {
  if (warned_) return;
  warned_ = true;
  if (log_) log_(LogLevel::warning, "[TarvelloSync] CloudKit sync is unavailable on web — using no-op stub.");
}
bool SyncModule::isSupported() {
  warnOnce();
  return false;
}
std::string SyncModule::getAccountStatus() {
  warnOnce();
  return "unsupported";
}
void SyncModule::stop() { warnOnce(); }

void Sync::startSyncIfEnabled() {
  // The answer is dropped; the call matters because it triggers the one-time warning.
  module_.isSupported();
  store_.setPhase("unsupported");
}

void Sync::syncNow() {
  module_.isSupported();
  store_.setPhase("unsupported");
}

std::string Sync::enableSync() {
  if (!module_.isSupported()) return "unsupported";
  const std::string account = module_.getAccountStatus();
  return account == "available" ? "ok" : account;
}

void Sync::disableSync(const std::function<void()>& switchOff) {
  if (switchOff) switchOff();
  // Set before stop(), so the phase reads "off" even if stop() throws, which the catch swallows.
  store_.setPhase("off");
  try {
    module_.stop();
  } catch (...) {
  }
}

std::string Sync::syncDiagnosticsText(bool syncEnabled) {
  auto localTime = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss").toStdString();
  };
  std::vector<std::pair<std::string, long long>> waiting;
  long long total = 0;
  for (const std::string& t : SYNCED_TABLES) {
    // A table name cannot be a bound parameter, so it is joined into the SQL; it comes from
    // SYNCED_TABLES, not from input.
    auto row = db_.getFirstSync("SELECT COUNT(*) AS n FROM " + t + " WHERE is_dirty = 1");
    const long long n = row ? (*row)["n"].get<long long>() : 0;
    total += n;
    if (n) waiting.emplace_back(t, n);
  }
  // Largest backlog first; ties keep the SYNCED_TABLES order, so counts 2, 5, 2 list as 5, then
  // the two 2s as they came.
  std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = "Tarvello · sync diagnostics\n" + localTime(db_.now()) + "\n\n";
  out += "Module: linked, OS too old\n";
  out += std::string("Toggle: ") + (syncEnabled ? "on" : "off") + " · engine " + (engineStarted() ? "started" : "stopped") + "\n";
  out += std::string("Container: ") + CLOUDKIT_CONTAINER + "\n";
  out += "Environment: unavailable (older sync module in this build)\n\n";
  out += "Account: " + store_.account().toStdString() + " · status: " + store_.phase().toStdString();
  if (!store_.errorCode().isEmpty()) out += " (" + store_.errorCode().toStdString() + ")";
  out += "\nLast sync: " + (store_.lastSyncAt() ? localTime(*store_.lastSyncAt()) : std::string("—")) + "\n";
  if (!store_.lastErrorMessage().isEmpty()) out += "Last error: " + store_.lastErrorMessage().toStdString() + "\n";
  out += "\nRows waiting to be sent: " + std::to_string(total);
  if (total) {
    out += " — ";
    for (std::size_t i = 0; i < waiting.size(); ++i)
      out += (i ? ", " : "") + waiting[i].first + " " + std::to_string(waiting[i].second);
  }
  return out;
}

LegacyImportResult maybeImportLegacyMacData() { return {"nothingToImport", std::nullopt}; }
bool legacyImportOffered() { return false; }
LegacyImportResult runLegacyMacImport() { return {"nothingToImport", std::nullopt}; }

}  // namespace tq::db
