// A question with a cancel and a confirm button. Cancel, the backdrop and Escape emit `cancel`; the
// dialog never hides itself: its owner clears `visible`.
import QtQuick
import Tarvello.Kit

TourSafeModal {
    id: dialog
    property string title: ""
    property string message: ""
    property string confirmLabel: "OK"
    property string cancelLabel: "Cancel"
    property bool destructive: false
    signal confirm()
    signal cancel()
    tourSurface: "dialog"
    onRequestClose: cancel()

    component DialogButton: Tappable {
        id: button
        property string text
        property color fill
        property color edge
        property color ink
        property real pressedOpacity
        accessibilityLabel: text
        hitSlop: 0
        width: Math.max(76, label.implicitWidth + 24)
        height: 38
        opacity: pressed ? pressedOpacity : 1
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.sm
            color: button.fill
            border.width: Theme.hairline
            border.color: button.edge
            Text {
                id: label
                anchors.centerIn: parent
                text: button.text
                color: button.ink
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { objectName: "tap:backdrop-dialog"; anchors.fill: parent; onClicked: dialog.cancel() }
    }
    Rectangle {
        objectName: "view:confirm-card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        height: column.implicitHeight + 40
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: Theme.hairline
        border.color: Theme.colors.border
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
            spacing: 12
            Text {
                width: parent.width
                text: dialog.title
                wrapMode: Text.Wrap
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
            Text {
                visible: dialog.message !== ""
                width: parent.width
                text: dialog.message
                wrapMode: Text.Wrap
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                lineHeight: 19
                lineHeightMode: Text.FixedHeight
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                topPadding: 4
                DialogButton {
                    text: dialog.cancelLabel
                    fill: Theme.colors.surfaceAlt; edge: Theme.colors.border; ink: Theme.colors.text
                    pressedOpacity: 0.6
                    closesModal: true
                    onPress: dialog.cancel()
                }
                DialogButton {
                    text: dialog.confirmLabel
                    fill: dialog.destructive ? Theme.colors.bg : Theme.colors.primary
                    edge: dialog.destructive ? Theme.colors.bad : Theme.colors.primary
                    ink: dialog.destructive ? Theme.colors.bad : Theme.colors.textOnAccent
                    pressedOpacity: 0.7
                    onPress: dialog.confirm()
                }
            }
        }
    }
}
