/*
 * Decides from the current output whether a take may go over a backing. A variant map becomes a
 * Route, btDeviceKey() picks the key for its device, and btVerdict() looks that key up in the
 * kinds parsed from stored JSON. A Bluetooth device that cannot be settled this way ends as a
 * question to the user, not as a refusal.
 */
#include "devices/bluetooth.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tq::devices {

const char* btVerdictName(BtVerdict v) {
  switch (v) {
    case BtVerdict::ok: return "ok";
    case BtVerdict::blocked: return "blocked";
    case BtVerdict::ask: return "ask";
  }
  return "ask";
}

Route routeFromVariant(const QVariantMap& m) {
  Route r;
  r.output = m.value("output").toString();
  if (m.contains("outputUid") && !m.value("outputUid").toString().isEmpty()) r.outputUid = m.value("outputUid").toString();
  r.isBluetooth = m.value("isBluetooth").toBool();
  r.isWired = m.value("isWired").toBool();
  // Missing means unknown, unlike the two flags above, which default to false.
  r.wiredUnknown = m.value("wiredUnknown", true).toBool();
  return r;
}

std::optional<QString> btDeviceKey(const Route& route) {
  if (!route.isBluetooth) return std::nullopt;
  if (route.outputUid && !route.outputUid->isEmpty()) return route.outputUid;
  if (!route.output.isEmpty()) return route.output;
  return std::nullopt;
}

QVariantMap parseBtKinds(const std::optional<QString>& json) {
  if (!json) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
  return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

BtVerdict btVerdict(const Route& route, const QVariantMap& kinds) {
  if (!route.isBluetooth) return BtVerdict::ok;
  const auto key = btDeviceKey(route);
  if (!key) return BtVerdict::ask;
  // A key without an entry gives an empty string, which matches neither kind and ends in ask.
  const QString kind = kinds.value(*key).toString();
  if (kind == "speaker") return BtVerdict::ok;
  if (kind == "headphones") return BtVerdict::blocked;
  return BtVerdict::ask;
}

bool isWiredOut(const Route& route) { return route.isWired; }

QString takeKindForRoute(const Route& route) { return isWiredOut(route) ? QStringLiteral("overdub") : QStringLiteral("single"); }

}  // namespace tq::devices
