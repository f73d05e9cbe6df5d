// The dashed tile that adds an item to a list.
import QtQuick
import Tarvello.Kit

Item {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    property string label: ""
    readonly property string actionId: Kit.id("add", label)
    signal press()
    objectName: actionId
    Accessible.role: Accessible.Button
    Accessible.name: label
    implicitWidth: 160
    implicitHeight: column.implicitHeight + 40
    opacity: area.pressed ? 0.7 : 1
    Rectangle { anchors.fill: parent; radius: Theme.radius.xl; color: Theme.colors.surface }
    Canvas {
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Theme.hairGlass
            ctx.lineWidth = 1
            ctx.setLineDash([4, 4])
            ctx.beginPath()
            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, Theme.radius.xl, Theme.radius.xl)
            ctx.stroke()
        }
    }
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48; height: 48; radius: 24
            color: Theme.colors.primary
            Text { anchors.centerIn: parent; text: "+"; color: Theme.colors.textOnAccent; font.pixelSize: 32; font.weight: Font.Light }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            font.weight: Font.DemiBold
        }
    }
    PressArea { id: area; inert: root.tourGuard || (Kit.tourRunning && Kit.exitDisabled(root.actionId)); onActivated: root.press() }
}
