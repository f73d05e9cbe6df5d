#pragma once
// Whether a take may be recorded over a backing on the current output: Bluetooth outputs add a
// long, variable delay, so the user says once per device whether it is a speaker (fine: the
// microphone hears the backing late but the take is aligned) or headphones (refused). Pure.

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tq::devices {

inline constexpr const char* BT_KIND_KEY = "tq_btDeviceKind";

struct Route {
  QString output;
  std::optional<QString> outputUid;
  bool isBluetooth = false;
  bool isWired = false;
  bool wiredUnknown = true;
};

enum class BtVerdict { ok, blocked, ask };
const char* btVerdictName(BtVerdict v);  // "ok", "blocked", "ask"

Route routeFromVariant(const QVariantMap& route);
// The output's id, else its name; none for a route that is not Bluetooth.
std::optional<QString> btDeviceKey(const Route& route);
// The stored kinds {device key: "speaker" or "headphones"}; anything unreadable gives none.
QVariantMap parseBtKinds(const std::optional<QString>& json);
BtVerdict btVerdict(const Route& route, const QVariantMap& kinds);
bool isWiredOut(const Route& route);
QString takeKindForRoute(const Route& route);  // "overdub" for a wired output, else "single"

}  // namespace tq::devices
