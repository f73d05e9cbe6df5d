// The pill button: filled or outlined, red while `active` (a running action it stops), a spinner
// while busy. Inert while busy, disabled, or an exit while the tour runs (then at full opacity).
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Rectangle {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    property string label: ""
    property string icon: ""  // of the icon set, before the label
    property bool active: false
    property bool filled: false
    property bool busy: false
    property bool disabled: false
    property string accessibilityLabel: ""
    property string tourAnchor: ""
    readonly property string actionId: Kit.idOf("btn", accessibilityLabel, label)
    readonly property bool tourBlocked: Kit.tourRunning && Kit.exitDisabled(actionId)
    readonly property color tone: active ? Theme.colors.bad : Theme.colors.primary
    readonly property color shade: busy ? Theme.colors.primaryDim : tone
    signal press()

    objectName: actionId
    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel !== "" ? accessibilityLabel : label
    implicitWidth: Math.max(content.implicitWidth, spinner.width) + 48
    implicitHeight: Math.max(Kit.metrics.btnH, text.implicitHeight + 24)
    radius: height / 2
    color: filled ? shade : "transparent"
    border.width: filled ? 0 : 1
    border.color: shade
    opacity: disabled ? 0.4 : area.pressed ? 0.7 : area.containsMouse ? 0.85 : 1
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    Row {
        id: content
        anchors.centerIn: parent
        visible: !root.busy
        spacing: 8
        Icon {
            visible: root.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            size: Math.round(Kit.metrics.bodySize * 1.15)
            color: text.color
        }
        Text {
            id: text
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            color: root.filled ? Theme.colors.textOnAccent : root.tone
            font.pixelSize: Kit.metrics.bodySize
            font.weight: Font.DemiBold
        }
    }
    Spinner {
        id: spinner
        anchors.centerIn: parent
        visible: root.busy
        running: root.busy
        color: root.filled ? Theme.colors.textOnAccent : Theme.colors.primary
    }
    PressArea {
        id: area
        inert: root.busy || root.disabled || root.tourBlocked || root.tourGuard
        onActivated: root.press()
    }
}
