#pragma once
// Finds a QML object by its objectName below `at`, through the item tree too: a Repeater's delegates
// and a Loader's item are not QObject children of their view. Header only, for tests that link Qt Quick.
#include <QQuickItem>
#include <QString>

namespace tq::test_support {

inline QObject* findNamed(QObject* at, const QString& name) {
  if (!at) return nullptr;
  if (at->objectName() == name) return at;
  for (QObject* c : at->children())
    if (QObject* hit = findNamed(c, name)) return hit;
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* c : item->childItems())
      if (c->parent() != at)
        if (QObject* hit = findNamed(c, name)) return hit;
  return nullptr;
}

}  // namespace tq::test_support
