// Where a take was made, in a small pill on one line ("Click 120", "Play Along 2-track"); a
// two-track take's pill has an amber tint.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: pill
    property string label: ""
    property bool multitrack: false
    objectName: "view:origin-pill"
    implicitWidth: text.implicitWidth + 16
    implicitHeight: 22
    radius: Theme.radius.pill
    color: multitrack ? Qt.rgba(226 / 255, 163 / 255, 60 / 255, 0.14) : Theme.colors.surfaceAlt
    border.width: multitrack ? 0 : Theme.hairline
    border.color: Theme.colors.border
    Text {
        id: text
        anchors.centerIn: parent
        text: pill.label
        maximumLineCount: 1
        color: pill.multitrack ? Theme.colors.primary : Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
    }
}
