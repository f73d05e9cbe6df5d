#pragma once
// The switch in front of teaching mode, and the small store that remembers whether teaching mode is
// on and which journal view was chosen last ("tq.teaching" in the key-value storage: {"enabled",
// "mode"}). In this build the switch answers no whatever the store holds, so no control leads into
// teaching mode; the start-up steps run all the same. Main thread only.

#include <QObject>
#include <QString>
#include <exception>
#include <functional>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::teaching {

class TeachingData;
class TeachingReminders;

inline constexpr const char* TEACHING_STORE_KEY = "tq.teaching";

// Asked by code outside screens (the reminder planner): false in a shipping build; a developer
// build answers yes when TQ_TEACHING=1.
bool teachingEnabled();

enum class JournalMode { practice, teaching };
QString journalModeText(JournalMode mode);  // "practice", "teaching"

class TeachingStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString mode READ modeText NOTIFY changed)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY changed)

 public:
  explicit TeachingStore(webview::KeyValueStore& storage, QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  JournalMode mode() const { return mode_; }
  QString modeText() const { return journalModeText(mode_); }
  bool hydrated() const { return hydrated_; }

  // Switching off also goes back to the practice view; both are stored.
  void setEnabled(bool on);
  void setMode(JournalMode mode);
  // Reads the stored value later, on this thread; a missing, unreadable or unparsable value leaves
  // the state as it is. Marks the store hydrated in every case.
  void hydrate();

  // For screens: reads the store first when it has not been read, and answers the switch (false).
  Q_INVOKABLE bool enabledForScreen();
  // The journal's view by name ("practice", "teaching"); another text changes nothing.
  Q_INVOKABLE void setModeText(const QString& mode);
  // The journal's view: the stored mode only when the switch answers yes.
  JournalMode journalView();

 signals:
  void changed();

 private:
  void store();
  void apply(const QString& text);

  webview::KeyValueStore& storage_;
  bool enabled_ = false;
  JournalMode mode_ = JournalMode::practice;
  bool hydrated_ = false;
  bool hydrating_ = false;
};

using ReportError = std::function<void(const std::exception& error, const char* tag)>;

// The boot's three teaching steps, in order and whatever the switch says: read the store (not
// waited for), move the old free-form student fields (a failure is reported under
// "teaching-migration" and the boot goes on), refresh the teaching reminders (not waited for).
void runTeachingStartup(TeachingStore& store, TeachingData& data, TeachingReminders& reminders,
                        const ReportError& reportError);

}  // namespace tq::teaching
