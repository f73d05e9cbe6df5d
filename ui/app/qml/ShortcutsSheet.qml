// Every key of the program, grouped by where it works. Shown while the sheet's store is open; its
// close control, the backdrop or Escape (unless the tour runs) close it.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: sheet
    objectName: "sheet:shortcuts"
    property QtObject app: null
    visible: app ? app.shortcutsOpen : false
    title: app ? app.text("shortcuts.title", "Keyboard shortcuts") : ""
    desktopWidth: 620
    maxHeightPct: 82
    onClose: app.shortcutsOpen = false

    Column {
        id: list
        width: parent ? parent.width : 0
        spacing: Theme.spacing(2.5)
        bottomPadding: Theme.spacing(1)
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
