// A switch: a press asks the owner for the opposite value; the switch moves only when `value` does.
import QtQuick
import Tarvello.Kit

Item {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    property bool value: false
    property bool disabled: false
    property string accessibilityLabel: ""
    readonly property string actionId: Kit.id("toggle", accessibilityLabel)
    property real progress: value ? 1 : 0
    signal valueChange(bool value)

    objectName: actionId
    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibilityLabel
    Accessible.checked: value
    implicitWidth: 48
    implicitHeight: 30
    opacity: disabled ? 0.4 : 1
    Behavior on progress { NumberAnimation { duration: 160 } }

    Rectangle {
        anchors.fill: parent
        radius: 15
        color: Qt.rgba(0x3A / 255 + (Theme.colors.primary.r - 0x3A / 255) * root.progress,
                       0x3A / 255 + (Theme.colors.primary.g - 0x3A / 255) * root.progress,
                       0x3C / 255 + (Theme.colors.primary.b - 0x3C / 255) * root.progress, 1)
    }
    Rectangle {
        x: 3 + 18 * root.progress
        y: 4.5
        width: 24
        height: 24
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.22)
    }
    Rectangle {
        x: 3 + 18 * root.progress
        y: 3
        width: 24
        height: 24
        radius: 12
        color: "white"
    }
    PressArea {
        hitSlop: 8
        inert: root.disabled || root.tourGuard || (Kit.tourRunning && Kit.exitDisabled(root.actionId))
        onActivated: root.valueChange(!root.value)
    }
}
