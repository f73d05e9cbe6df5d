// One level of the sheet: its caption, the level as a whole percentage and a slider from 0 to 1.
// Emits `change` with the level rounded to hundredths.
import QtQuick
import Tarvello.Kit

Item {
    id: block
    property string label: ""
    property real level: 0
    property bool disabled: false
    property string tourAnchor: ""
    signal change(real level)

    objectName: Kit.id("level", label)
    implicitWidth: 280
    implicitHeight: head.height + 6 + slider.height
    opacity: disabled ? 0.4 : 1

    Item {
        id: head
        width: parent.width
        height: Math.max(caption.implicitHeight, value.implicitHeight)
        SheetMicro { id: caption; text: block.label; width: parent.width - value.width - 8 }
        Text {
            id: value
            anchors.right: parent.right
            text: Math.round(100 * block.level) + "%"
            color: Theme.colors.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    Slider {
        id: slider
        objectName: block.objectName + "-slider"
        y: head.height + 6
        width: parent.width
        value: block.level
        disabled: block.disabled
        accessibilityLabel: block.label
        tourAnchor: block.tourAnchor
        // The block draws itself dimmed; the slider does not dim twice.
        opacity: 1
        onChange: (v) => block.change(Math.round(v * 100) / 100)
    }
}
