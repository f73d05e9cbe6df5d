// A trainer stepper: the label, "−", the value with its unit, "+". Both buttons repeat while held;
// the value is pressable only when the owner handles `pressValue` (set `valuePressable`).
import QtQuick
import Tarvello.Kit

Item {
    id: stepper
    property string label: ""
    property string value: ""
    property string unit: ""
    property color labelColor: Theme.colors.text
    property bool valuePressable: false
    readonly property string baseId: Kit.id("tap", label)
    signal dec()
    signal inc()
    signal pressValue()

    objectName: baseId
    implicitWidth: 320
    implicitHeight: 48

    Text {
        id: labelText
        anchors { left: parent.left; right: minus.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        text: stepper.label
        color: stepper.labelColor
        font.pixelSize: 15
        font.weight: Font.DemiBold
        // In a narrow card a two-word label takes two lines before it shrinks.
        maximumLineCount: 2
        wrapMode: Text.WordWrap
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
    }
    component RoundSign: Tappable {
        id: sign
        property string glyph
        round: true; size: 40
        repeat: true
        Rectangle {
            width: 40; height: 40; radius: 20
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Text { anchors.centerIn: parent; text: sign.glyph; color: Theme.colors.text; font.pixelSize: 20 }
        }
    }
    RoundSign {
        id: minus
        anchors { right: valueBox.left; verticalCenter: parent.verticalCenter }
        glyph: "\u2212"
        accessibilityLabel: "Decrease " + stepper.label
        testId: stepper.baseId + "-dec"
        onPress: stepper.dec()
    }
    Tappable {
        id: valueBox
        anchors { right: plus.left; verticalCenter: parent.verticalCenter }
        // A narrow card (the desktop rail) leaves the label its room.
        width: stepper.width < 260 ? 56 : 70
        height: 44
        accessibilityLabel: "Edit " + stepper.label
        testId: stepper.baseId + "-value"
        disabled: !stepper.valuePressable
        opacity: pressed ? 0.6 : 1
        onPress: stepper.pressValue()
        Column {
            anchors.centerIn: parent
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: stepper.value
                color: Theme.colors.text
                font.family: Theme.font.tnum
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Text {
                visible: stepper.unit !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                text: stepper.unit
                color: Theme.colors.textDim
                font.pixelSize: 9
                font.weight: Font.Bold
                font.letterSpacing: 1.5
            }
        }
    }
    RoundSign {
        id: plus
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        glyph: "+"
        accessibilityLabel: "Increase " + stepper.label
        testId: stepper.baseId + "-inc"
        onPress: stepper.inc()
    }
}
