// Every key of the program, grouped by where it works. Shown while the sheet's store is open;
// its close control, the backdrop or Escape (unless the tour runs) close it.
import QtQuick
import QtQuick.Controls
import Tarvello.Kit

Item {
    id: sheet
    objectName: "sheet:shortcuts"
    property QtObject app: null
    readonly property bool open: app ? app.shortcutsOpen : false
    visible: open
    property bool keepsKeys: true
    onOpenChanged: if (open) forceActiveFocus()
    Keys.onEscapePressed: if (app.tour.phase !== "running") sheet.close()
    function close() { app.shortcutsOpen = false }

    Rectangle {
        objectName: "tap:shortcuts-backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { anchors.fill: parent; onClicked: sheet.close() }
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(620, parent.width - 32)
        height: Math.min(parent.height * 0.82, header.height + body.contentHeight + 32)
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: Theme.hairline
        border.color: Theme.colors.border
        MouseArea { anchors.fill: parent }

        Item {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 52
            Text {
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                text: sheet.app ? sheet.app.text("shortcuts.title", "Keyboard shortcuts") : ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.Bold
            }
            Rectangle {
                objectName: "tap:close"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                width: 32; height: 32; radius: 16
                color: closeArea.pressed ? Theme.colors.surfaceAlt : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.textDim }
                MouseArea { id: closeArea; anchors.fill: parent; onClicked: sheet.close() }
                function clicked() { sheet.close() }
            }
        }

        Flickable {
            id: body
            objectName: "view:shortcuts-body"
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 20; topMargin: 0 }
            contentHeight: list.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            Column {
                id: list
                width: body.width - 16
                spacing: Theme.spacing(2.5)
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: sheet.app ? sheet.app.text("shortcuts.intro") : ""
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: sheet.app ? sheet.app.shortcutGroups : []
                    delegate: Column {
                        id: group
                        required property var modelData
                        width: list.width
                        spacing: 6
                        Text {
                            text: group.modelData.title.toUpperCase()
                            color: Theme.colors.primary
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            font.letterSpacing: 0.8
                        }
                        Text {
                            visible: group.modelData.note !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: group.modelData.note
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                            lineHeight: 17
                            lineHeightMode: Text.FixedHeight
                        }
                        Repeater {
                            model: group.modelData.rows
                            delegate: Row {
                                id: keyRow
                                required property var modelData
                                spacing: 12
                                Rectangle {
                                    width: Math.max(132, keys.implicitWidth + 16)
                                    height: keys.implicitHeight + 8
                                    radius: Theme.radius.sm
                                    color: Theme.colors.surfaceAlt
                                    border.width: Theme.hairline
                                    border.color: Theme.colors.border
                                    Text {
                                        id: keys
                                        anchors.centerIn: parent
                                        text: keyRow.modelData.keys
                                        color: Theme.colors.text
                                        font.pixelSize: Theme.font.size.sm
                                    }
                                }
                                Column {
                                    width: group.width - 160
                                    Text {
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: keyRow.modelData.label
                                        color: Theme.colors.text
                                        font.pixelSize: Theme.font.size.sm
                                        lineHeight: 20
                                        lineHeightMode: Text.FixedHeight
                                    }
                                    Text {
                                        visible: keyRow.modelData.note !== ""
                                        width: parent.width
                                        wrapMode: Text.Wrap
                                        text: keyRow.modelData.note
                                        color: Theme.colors.textDim
                                        font.pixelSize: Theme.font.size.xs
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
