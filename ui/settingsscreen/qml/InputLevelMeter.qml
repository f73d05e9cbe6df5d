// The live input level: a bar filled with the chosen input's peak, in dB from -60 to 0.
import QtQuick
import Tarvello.Kit

Item {
    id: meter
    property real level: 0
    property bool compact: false
    objectName: "view:input-level"
    implicitWidth: compact ? 112 : 240
    implicitHeight: compact ? 6 : 10
    readonly property real db: level > 0 ? 20 * Math.log(level) / Math.LN10 : -60
    readonly property real fill: Math.max(0, Math.min(1, (db + 60) / 60))
    Rectangle { anchors.fill: parent; radius: height / 2; color: Theme.colors.surfaceAlt }
    Rectangle {
        objectName: "view:input-level-fill"
        width: parent.width * meter.fill
        height: parent.height
        radius: height / 2
        color: meter.db > -3 ? Theme.colors.bad : meter.db > -12 ? Theme.colors.primary : Theme.colors.good
    }
}
