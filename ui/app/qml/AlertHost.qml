// The in-app alert: a modal card with a title, a message and its buttons. Pressing the backdrop or
// Escape answers with the cancel button.
import QtQuick
import Tarvello.Kit

Item {
    id: host
    objectName: "view:alert-host"
    property QtObject alerts: null
    visible: alerts !== null && alerts.showing
    Component.onCompleted: if (alerts) alerts.attachHost()
    Component.onDestruction: if (alerts) alerts.detachHost()

    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    // Escape reaches the alert ahead of a sheet open beneath it.
    KeyCapture { active: host.visible; keys: ["escape"]; onPressed: host.alerts.dismiss() }

    Rectangle {
        objectName: "tap:alert-backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { anchors.fill: parent; onClicked: host.alerts.dismiss(); onWheel: (wheel) => wheel.accepted = true }
        function clicked() { host.alerts.dismiss() }
    }

    Rectangle {
        id: card
        objectName: "view:alert-card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * 16, 460)
        height: content.implicitHeight + 2 * 16
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.color: Theme.colors.border
        border.width: Theme.hairline
        MouseArea { anchors.fill: parent }  // presses on the card do not close it

        Column {
            id: content
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 0
            Text {
                objectName: "label:alert-title"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: host.alerts ? host.alerts.title : ""
                color: Theme.colors.text
                font.pixelSize: 20
                font.weight: Font.Bold
                bottomPadding: 4
            }
            TextEdit {
                objectName: "label:alert-message"
                visible: text !== ""
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: host.alerts ? host.alerts.message : ""
                color: Theme.colors.textDim
                font.pixelSize: 14
            }
            Item { width: 1; height: 16 }
            Flow {
                id: buttons
                readonly property bool stacked: host.alerts && host.alerts.buttons.length > 2
                width: parent.width
                spacing: 8
                layoutDirection: stacked ? Qt.LeftToRight : Qt.RightToLeft
                Repeater {
                    // A right-aligned row lists its buttons from the right, so the model runs reversed.
                    model: {
                        const list = host.alerts ? host.alerts.buttons : []
                        return buttons.stacked ? list : list.slice().reverse()
                    }
                    delegate: Rectangle {
                        id: button
                        required property var modelData
                        required property int index
                        readonly property int position: buttons.stacked ? index : host.alerts.buttons.length - 1 - index
                        objectName: "btn:alert-" + position
                        width: buttons.stacked ? buttons.width : label.implicitWidth + 32
                        height: label.implicitHeight + (buttons.stacked ? 20 : 16)
                        radius: 8
                        color: modelData.style === "cancel" ? Theme.colors.surfaceAlt
                             : modelData.style === "destructive" ? Theme.colors.bg : Theme.colors.primary
                        border.width: modelData.style === "destructive" ? Theme.hairline : 0
                        border.color: Theme.colors.border
                        opacity: area.pressed ? 0.7 : 1
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: button.modelData.text
                            color: button.modelData.style === "cancel" ? Theme.colors.text
                                 : button.modelData.style === "destructive" ? Theme.colors.bad : Theme.colors.textOnAccent
                            font.pixelSize: 16
                            font.weight: button.modelData.style === "cancel" ? Font.DemiBold : Font.Bold
                        }
                        MouseArea { id: area; anchors.fill: parent; onClicked: button.clicked() }
                        function clicked() { host.alerts.press(position) }
                    }
                }
            }
        }
    }
}
