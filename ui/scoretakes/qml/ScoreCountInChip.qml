// The count-in before playing or recording: "Count-in" and three buttons, Off, 1 and 2 bars, the
// chosen one filled with the accent colour. It only reports: `change(bars)`.
import QtQuick
import Tarvello.Kit

Row {
    id: chip
    property int value: 0
    signal change(int bars)
    objectName: "view:count-in-chip"
    spacing: 4
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Count-in"
        color: Theme.colors.textDim
        font.pixelSize: 13
    }
    Repeater {
        model: [0, 1, 2]
        delegate: Tappable {
            id: option
            required property int modelData
            readonly property bool chosen: chip.value === modelData
            width: Math.max(34, label.implicitWidth + 16)
            height: 30
            testId: "tap:count-in-" + modelData
            accessibilityLabel: "Count-in " + modelData + " bars"
            onPress: chip.change(modelData)
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: option.chosen ? Theme.colors.primary : "transparent"
                border.width: 1
                border.color: option.chosen ? Theme.colors.primary : Theme.colors.border
            }
            Text {
                id: label
                anchors.centerIn: parent
                text: option.modelData === 0 ? "Off" : String(option.modelData)
                color: option.chosen ? Theme.colors.textOnAccent : Theme.colors.text
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
}
