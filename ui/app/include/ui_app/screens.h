#pragma once
// Which screen each route mounts: the QML file its feature module ships and the view identifier of
// that screen's root. A route with no entry mounts the placeholder that names its feature. Adding a
// screen touches its own module and this table only.
//
// Every screen named here takes the same properties from the navigator: `app` (the interface store
// root), `layout` (the window-size snapshot), `params` (the route's parameters) and `focused` (whether
// its route is the one shown).

#include <QList>
#include <QString>

namespace tq::ui_app {

struct ScreenEntry {
  QString route;
  QString url;   // "qrc:/tq/<module path>/qml/<Screen>.qml"
  QString view;  // the objectName of the screen's root item
};

const QList<ScreenEntry>& SCREENS();
// The entry of `route`, or nothing when its screen is not built yet.
const ScreenEntry* screenFor(const QString& route);

}  // namespace tq::ui_app
