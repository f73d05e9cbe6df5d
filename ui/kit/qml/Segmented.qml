// A row of equal segments choosing one value; with `accent` the chosen one is lit in the primary colour.
// An option is {label, value}, with an optional `icon` (a kit icon name) or `glyph` (a music glyph
// name, drawn in the music font) before its label.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: root
    property var options: []
    property var value
    property bool accent: false
    signal change(var value)

    implicitHeight: row.implicitHeight + 6
    implicitWidth: 240
    radius: Theme.radius.md
    color: "transparent"
    border.width: Theme.hairline
    border.color: Theme.colors.border

    Row {
        id: row
        x: 3; y: 3
        width: parent.width - 6
        spacing: 3
        Repeater {
            model: root.options
            delegate: Rectangle {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === root.value
                readonly property string actionId: Kit.id("seg", modelData.label)
                readonly property string accessibilityLabel: modelData.label
                // Set by an overlay under the tour when this segment would leave it.
                property bool tourGuard: false
                objectName: actionId
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: selected
                width: (row.width - 3 * (root.options.length - 1)) / Math.max(1, root.options.length)
                implicitHeight: Math.max(label.implicitHeight, 16) + 16
                radius: Theme.radius.sm
                color: selected ? (root.accent ? Theme.colors.primary : Theme.colors.surfaceAlt) : "transparent"
                border.width: selected && !root.accent ? Theme.hairline : 0
                border.color: Theme.colors.border
                opacity: area.pressed ? 0.6 : area.containsMouse ? 0.8 : 1
                readonly property color ink: selected ? (root.accent ? Theme.colors.textOnAccent : Theme.colors.text) : Theme.colors.textDim
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Icon { name: segment.modelData.icon || ""; size: 16; color: segment.ink; anchors.verticalCenter: parent.verticalCenter }
                    MusicSymbol {
                        objectName: "glyph"
                        visible: glyph !== ""
                        glyph: segment.modelData.glyph || ""
                        size: 16
                        color: segment.ink
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: label
                        text: segment.modelData.label
                        color: segment.ink
                        font.pixelSize: Kit.metrics.chipSize
                        font.weight: segment.selected ? Font.Bold : Font.DemiBold
                    }
                }
                PressArea {
                    id: area
                    inert: segment.tourGuard || (Kit.tourRunning && Kit.exitDisabled(segment.actionId))
                    onActivated: root.change(segment.modelData.value)
                }
            }
        }
    }
}
