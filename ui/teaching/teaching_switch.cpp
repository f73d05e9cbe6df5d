/*
 * Decides whether the teaching side of the journal shows, and keeps the teacher's choice across
 * runs. TeachingStore holds an on/off flag and a mode, writes both as one JSON text on each
 * change, and reads them back in hydrate(), which finishes later and announces itself through
 * changed(). Screens are gated by teachingEnabled(), a build and environment switch, and not by
 * the stored flag.
 */
#include "teaching/teaching_switch.h"

#include <QFuture>

#include "base/js_json.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"
#include "webview/key_value_store.h"

namespace tq::teaching {

bool teachingEnabled() {
#ifdef TQ_DEVELOPER_AIDS
  // Exactly "1" counts; "true" or an unset variable means off.
  return qEnvironmentVariable("TQ_TEACHING") == QLatin1String("1");
#else
  return false;
#endif
}

QString journalModeText(JournalMode mode) {
  return mode == JournalMode::teaching ? QStringLiteral("teaching") : QStringLiteral("practice");
}

TeachingStore::TeachingStore(webview::KeyValueStore& storage, QObject* parent) : QObject(parent), storage_(storage) {}

void TeachingStore::setEnabled(bool on) {
  enabled_ = on;
  // Switching off also leaves teaching mode, so switching on again starts in practice.
  if (!on) mode_ = JournalMode::practice;
  store();
  emit changed();
}

void TeachingStore::setMode(JournalMode mode) {
  mode_ = mode;
  store();
  emit changed();
}

// Any other text is ignored: nothing is stored and changed() is not emitted.
void TeachingStore::setModeText(const QString& mode) {
  if (mode == journalModeText(JournalMode::teaching))
    setMode(JournalMode::teaching);
  else if (mode == journalModeText(JournalMode::practice))
    setMode(JournalMode::practice);
}

void TeachingStore::store() {
  const tq::Json value = {{"enabled", enabled_}, {"mode", journalModeText(mode_).toStdString()}};
  // Not waited for; a failed write is dropped.
  (void)storage_.setAsync(QString::fromLatin1(TEACHING_STORE_KEY), QString::fromStdString(tq::toJsJson(value)));
}

void TeachingStore::apply(const QString& text) {
  const tq::Json value = tq::Json::parse(text.toStdString(), nullptr, false);
  if (value.is_discarded()) return;
  const tq::Json enabled = value.is_object() ? value.value("enabled", tq::Json()) : tq::Json();
  const tq::Json mode = value.is_object() ? value.value("mode", tq::Json()) : tq::Json();
  // Follows JavaScript truthiness: 0, "" and null are off, while an empty object or array is on.
  const bool truthy = enabled.is_boolean() ? enabled.get<bool>()
                      : enabled.is_number() ? enabled.get<double>() != 0
                      : enabled.is_string() ? !enabled.get<std::string>().empty()
                                            : enabled.is_object() || enabled.is_array();
  enabled_ = truthy;
  // Stricter than the flag above, as it wants a real boolean. With {"enabled":1,"mode":"teaching"}
  // enabled_ becomes true but the mode stays practice.
  mode_ = enabled == true && mode == "teaching" ? JournalMode::teaching : JournalMode::practice;
}

void TeachingStore::hydrate() {
  if (hydrating_) return;
  hydrating_ = true;
  storage_.getAsync(QString::fromLatin1(TEACHING_STORE_KEY)).then(this, [this](std::optional<QString> text) {
    if (text) apply(*text);
    hydrating_ = false;
    hydrated_ = true;
    emit changed();
  });
}

// Starts the first load without waiting for it, so a screen must listen to changed() for the
// stored mode.
bool TeachingStore::enabledForScreen() {
  if (!hydrated_) hydrate();
  return teachingEnabled();
}

JournalMode TeachingStore::journalView() { return enabledForScreen() ? mode_ : JournalMode::practice; }

void runTeachingStartup(TeachingStore& store, TeachingData& data, TeachingReminders& reminders,
                        const ReportError& reportError) {
  store.hydrate();
  try {
    data.migrateLegacyCustomFields();
  } catch (const std::exception& e) {
    // A failed migration is reported but does not keep the reminders from being planned.
    if (reportError) reportError(e, "teaching-migration");
  }
  reminders.refresh();
}

}  // namespace tq::teaching
