// A list row: icon cell, title over meta, trailing element. A button only when `pressable`.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Item {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    property string icon: ""
    property string title: ""
    property string meta: ""
    property color titleColor: Theme.colors.text
    property Component trailing: null
    property bool pressable: false
    property bool selected: false
    property string accessibilityLabel: ""
    property string tourAnchor: ""
    readonly property string actionId: Kit.idOf("row", accessibilityLabel, title)
    signal press()
    signal longPress()

    objectName: actionId
    Accessible.role: pressable ? Accessible.Button : Accessible.ListItem
    Accessible.name: accessibilityLabel !== "" ? accessibilityLabel : title
    implicitWidth: 320
    implicitHeight: Math.max(Kit.metrics.rowMinH, texts.implicitHeight + 2 * Kit.metrics.rowPadV)
    opacity: pressable && area.pressed ? 0.6 : 1
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: -8
        anchors.rightMargin: -8
        radius: Theme.radius.md
        color: root.selected ? Theme.colors.surfaceAlt : (root.pressable && area.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent")
    }
    Item {
        id: iconCell
        width: 22
        height: parent.height
        Icon { anchors.centerIn: parent; name: root.icon; size: 20; color: Theme.colors.textDim }
    }
    Column {
        id: texts
        anchors.left: iconCell.right
        anchors.leftMargin: 12
        anchors.right: trailingHolder.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: root.title
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.titleColor
            font.pixelSize: Kit.metrics.listTitleSize
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: root.meta !== ""
            text: root.meta
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
    }
    Loader {
        id: trailingHolder
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.trailing
    }
    PressArea {
        id: area
        enabled: root.pressable
        inert: root.tourGuard || (Kit.tourRunning && Kit.exitDisabled(root.actionId))
        onActivated: root.press()
        onHeld: root.longPress()
    }
}
