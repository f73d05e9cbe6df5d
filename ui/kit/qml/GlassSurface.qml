// A rounded box in one of the theme's raised surface styles ("glassSoft", "glassPrimary",
// "glassArmed", "glassArmedNoRing", "glassRecFill", "glassRecRing"), or a plain `fill` with extra
// `shadows` [{x, y, blur, spread, color, inset}]; drawn as one cached image.
import QtQuick
import Tarvello.Kit

Item {
    id: box
    property string surface: ""
    property real radius: 0
    property var shadows: []
    property color fill: "transparent"
    BoxSurfaceItem {
        id: painted
        surface: box.surface
        radius: box.radius
        shadows: box.shadows
        fill: box.fill
        x: -margin
        y: -margin
        width: box.width + 2 * margin
        height: box.height + 2 * margin
        z: -1
    }
}
