#pragma once
// Action identifiers: every touchable control carries "kind:name" as its objectName, the name made
// from its label by `tbId`. The automation bridge and timing probes that would address controls by
// them are off in this build: their operations exist and do nothing.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <string>

namespace tq::foundation {

// Lower case, each run of characters other than a-z and 0-9 as one "-", one "-" trimmed at each
// end, at most 40 characters; "x" for an empty text.
QString tbId(const QString& kind, const QString& text = {});
// The same properties with "testID" set, unless they hold one already.
QVariantMap tbTouch(const QString& id, QVariantMap properties);

// The automation bridge, inert in this build.
class ActionBridge {
 public:
  static ActionBridge& instance();
  static constexpr bool enabled = false;
  using RefCallback = std::function<void(QObject*)>;
  // One callback for every identifier, made at the first call.
  const RefCallback& attach(const QString& id);
  void press(const QString&) {}
  void event(const QString&, const QVariantMap&) {}
  void error(const QString&, const QString&, const QString&) {}
  // Writes "bridge: enabled=0 host=127.0.0.1:8971" to the trace.
  void install(const std::function<void(const std::string&)>& trace);
  void enqueue(const QVariantMap& command) { commands_ << command; }
  const QVariantList& commands() const { return commands_; }

 private:
  std::unique_ptr<RefCallback> ref_;
  QVariantList commands_;
};

// Exposes `tbId` to QML as `Actions.id(kind, label)`.
class ActionIds : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString id(const QString& kind, const QString& text = {}) const { return tbId(kind, text); }
};

}  // namespace tq::foundation
