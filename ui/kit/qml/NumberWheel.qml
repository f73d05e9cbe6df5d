// A drum-roll column of rows (44 high, five in view) that the user drags, flings or scrolls and that
// settles on one row. The motion lives in WheelModel; this item only moves its rows. Emits `change`
// with the row it settles on; a `value` from the owner jumps there without a `change`.
import QtQuick
import Tarvello.Kit

Item {
    id: wheel
    property int count: 0
    property int value: 0
    // Row number to label; rows show at least two digits without one.
    property var format: null
    property string accessibilityLabel: ""
    signal change(int row)

    objectName: Kit.id("wheel", accessibilityLabel)
    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibilityLabel
    implicitWidth: 96
    implicitHeight: 220
    clip: true

    function label(row) {
        if (format) return format(row)
        return row < 10 ? "0" + row : String(row)
    }

    WheelModel {
        id: motion
        count: wheel.count
        value: wheel.value
        onChanged: (row) => wheel.change(row)
    }
    Rectangle { x: 12; y: 88; width: parent.width - 24; height: Theme.hairline; color: Theme.colors.border }
    Rectangle { x: 12; y: 132; width: parent.width - 24; height: Theme.hairline; color: Theme.colors.border }
    Column {
        objectName: "view:wheel-rows"
        width: parent.width
        y: 88 - motion.position
        Repeater {
            model: wheel.count
            Text {
                required property int index
                width: wheel.width
                height: 44
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: wheel.label(index)
                color: index === motion.highlighted ? Theme.colors.text : Theme.colors.textDim
                font.pixelSize: Theme.font.size.xl
                font.weight: index === motion.highlighted ? Font.DemiBold : Font.Normal
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        // A drag on the wheel never moves the sheet around it.
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        onPressed: (m) => motion.press(m.y)
        onPositionChanged: (m) => motion.move(m.y)
        onReleased: motion.release(true)
        onCanceled: motion.release(false)
        onWheel: (w) => { motion.wheel(w.pixelDelta.y, w.angleDelta.y); w.accepted = true }
    }
}
