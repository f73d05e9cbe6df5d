// "Count-in before each increase" and, while it is on outside ramp mode, where the count-in goes.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Column {
    id: row
    property QtObject transport: null
    readonly property var rec: transport ? transport.metronome : ({ countInEachStep: false, countInPlacement: "extraBar", trainer: { mode: "off" } })
    readonly property bool ramp: rec.trainer.mode === "ramp"

    objectName: "view:count-in-row"
    spacing: 10

    Item {
        width: parent.width
        height: toggle.height
        Text {
            anchors { left: parent.left; right: toggle.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: "Count-in before each increase"
            color: row.ramp ? Theme.colors.textDim : Theme.colors.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        Toggle {
            id: toggle
            anchors.right: parent.right
            accessibilityLabel: "Count-in before each increase"
            value: row.rec.countInEachStep && !row.ramp
            disabled: row.ramp
            onValueChange: (v) => row.transport.setMetronome({ countInEachStep: v })
        }
    }
    SheetMicro {
        visible: row.rec.countInEachStep && !row.ramp
        text: "Count-in placement"
    }
    Repeater {
        model: row.rec.countInEachStep && !row.ramp
               ? [{ value: "extraBar", label: "Extra bar", line: "Adds one count-in bar before each increase" },
                  { value: "lastBar", label: "Last bar of cycle", line: "Counts in over the last bar, without adding one" }] : []
        Tappable {
            id: radio
            required property var modelData
            readonly property bool selected: modelData.value === "lastBar" ? row.rec.countInPlacement === "lastBar"
                                                                            : row.rec.countInPlacement !== "lastBar"
            width: row.width
            height: Math.max(24, texts.implicitHeight)
            accessibilityLabel: modelData.label + ". " + modelData.line
            Accessible.role: Accessible.RadioButton
            Accessible.checked: selected
            onPress: row.transport.setMetronome({ countInPlacement: modelData.value })
            Rectangle {
                id: ring
                y: 2
                width: 20; height: 20; radius: 10
                color: "transparent"
                border.width: 1.5
                border.color: radio.selected ? Theme.colors.primary : Theme.colors.border
                Rectangle { visible: radio.selected; anchors.centerIn: parent; width: 10; height: 10; radius: 5; color: Theme.colors.primary }
            }
            Column {
                id: texts
                x: 32
                width: radio.width - 32
                Text { text: radio.modelData.label; color: Theme.colors.text; font.pixelSize: 14; font.weight: Font.DemiBold }
                Text { width: parent.width; text: radio.modelData.line; color: Theme.colors.textDim; font.pixelSize: 12; wrapMode: Text.Wrap }
            }
        }
    }
}
