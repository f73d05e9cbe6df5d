/*
 * Builds test identifiers from a kind and a text, and provides a bridge object whose attach hands
 * every caller the same callback, one that does nothing.
 */
#include "foundation/action_id.h"

namespace tq::foundation {

// Each run of characters outside a-z and 0-9 becomes one dash, so kind "btn" with "Save  As!"
// gives "btn:save-as". Empty text counts as "x", and the 40-character cut does not include kind.
QString tbId(const QString& kind, const QString& text) {
  const QString lower = (text.isEmpty() ? QStringLiteral("x") : text).toLower();
  QString name;
  bool inRun = false;
  for (QChar c : lower) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      name += c;
      inRun = false;
    } else if (!inRun) {
      name += '-';
      inRun = true;
    }
  }
  if (name.startsWith('-')) name.remove(0, 1);
  if (name.endsWith('-')) name.chop(1);
  return kind + ':' + name.left(40);
}

QVariantMap tbTouch(const QString& id, QVariantMap properties) {
  if (!properties.contains("testID")) properties.insert("testID", id);
  return properties;
}

ActionBridge& ActionBridge::instance() {
  static ActionBridge bridge;
  return bridge;
}

const ActionBridge::RefCallback& ActionBridge::attach(const QString&) {
  if (!ref_) ref_ = std::make_unique<RefCallback>([](QObject*) {});
  return *ref_;
}

void ActionBridge::install(const std::function<void(const std::string&)>& trace) {
  if (trace) trace("bridge: enabled=0 host=127.0.0.1:8971");
}

}  // namespace tq::foundation
