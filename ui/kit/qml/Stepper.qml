// Decrease, value over label, increase; both buttons repeat while held. The middle responds only
// when the owner handles `pressValue` (set `valueEditable`).
import QtQuick
import Tarvello.Kit

Rectangle {
    id: root
    property string label: ""
    property var value
    property bool valueEditable: false
    readonly property string baseId: Kit.id("step", label)
    signal dec()
    signal inc()
    signal pressValue()

    objectName: baseId
    implicitWidth: minus.width + middle.implicitWidth + plus.width + 16
    implicitHeight: Math.max(middle.implicitHeight + 16, minus.implicitHeight)
    radius: Theme.radius.md
    color: "transparent"
    border.width: Theme.hairline
    border.color: Theme.colors.border

    component Sign: Item {
        id: sign
        property string glyph
        property string part
        property string a11y
        // Set by an overlay under the tour when this sign would leave it.
        property bool tourGuard: false
        readonly property string actionId: objectName
        readonly property string accessibilityLabel: a11y
        signal act()
        objectName: root.baseId + "-" + part
        Accessible.role: Accessible.Button
        Accessible.name: a11y
        implicitWidth: t.implicitWidth + 40
        implicitHeight: t.implicitHeight + 24
        opacity: pa.pressed ? 0.6 : 1
        Text {
            id: t
            anchors.centerIn: parent
            text: sign.glyph
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xl
            font.weight: Font.Normal
        }
        PressArea {
            id: pa
            hitSlop: 6
            repeat: true
            inert: sign.tourGuard || (Kit.tourRunning && Kit.exitDisabled(sign.objectName))
            onActivated: sign.act()
        }
    }

    Sign {
        id: minus
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        glyph: "\u2212"; part: "dec"; a11y: "Decrease " + root.label
        onAct: root.dec()
    }
    Item {
        id: middle
        property bool tourGuard: false
        readonly property string actionId: objectName
        objectName: root.baseId + "-value"
        Accessible.role: root.valueEditable ? Accessible.Button : Accessible.StaticText
        Accessible.name: "Edit " + root.label
        anchors.left: minus.right
        anchors.right: plus.left
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: Math.max(valueText.implicitWidth, labelText.implicitWidth) + 16
        implicitHeight: column.implicitHeight
        opacity: valueArea.pressed ? 0.6 : 1
        Column {
            id: column
            anchors.centerIn: parent
            Text {
                id: valueText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.value === undefined ? "" : String(root.value)
                color: Theme.colors.text
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.DemiBold
            }
            Text {
                id: labelText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.label
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
        PressArea {
            id: valueArea
            hitSlop: 8
            enabled: root.valueEditable
            inert: middle.tourGuard || (Kit.tourRunning && Kit.exitDisabled(middle.objectName))
            onActivated: root.pressValue()
        }
    }
    Sign {
        id: plus
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        glyph: "+"; part: "inc"; a11y: "Increase " + root.label
        onAct: root.inc()
    }
}
