// A NumberWheel in a row box of the given width, clipped to `height` when one is given. `loop` is
// accepted but the wheel stops at its first and last rows.
import QtQuick
import Tarvello.Kit

Item {
    id: box
    property int count: 0
    property int value: 0
    property var label: null
    property bool loop: false
    property real boxHeight: 0
    property string accessibilityLabel: ""
    signal change(int row)
    implicitWidth: 96
    implicitHeight: boxHeight > 0 ? boxHeight : 220
    clip: boxHeight > 0
    NumberWheel {
        width: box.width
        anchors.verticalCenter: parent.verticalCenter
        count: box.count
        value: box.value
        format: box.label
        accessibilityLabel: box.accessibilityLabel
        onChange: (row) => box.change(row)
    }
}
