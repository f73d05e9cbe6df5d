// "Take <k>" of the takes over the open score, numbered from the oldest; it opens the take list.
import QtQuick
import Tarvello.Kit

Tappable {
    id: chip
    property QtObject rec: null
    property bool open: false
    visible: rec !== null && rec.takes.length > 0
    width: label.implicitWidth + chevron.implicitWidth + 24
    height: 30
    testId: "tap:score-takes"
    tourAnchor: "score-takes"
    accessibilityLabel: "Takes"
    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.md
        color: chip.open ? Theme.colors.surfaceAlt : "transparent"
        border.width: 1
        border.color: Theme.colors.border
    }
    Row {
        anchors.centerIn: parent
        spacing: 4
        Text {
            id: label
            text: chip.rec ? "Take " + chip.rec.activeTakeNumber : ""
            color: Theme.colors.text
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            id: chevron
            text: chip.open ? "\u25B4" : "\u25BE"
            color: Theme.colors.textDim
            font.pixelSize: 12
        }
    }
}
