// The takes over the current backing, newest first: choose the one in the lane, delete one, fine-trim
// the sync, or hide the lane. A popover hanging from its control on the desktop, a sheet elsewhere.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: menu
    property string backingName: ""
    property var rows: []
    property string activeId: ""
    signal select(string id)
    signal deleteRow(var row)
    signal sync()
    signal hide()

    objectName: "view:studio-take-menu"
    title: "Takes · " + backingName
    desktopVariant: "popover"
    desktopWidth: 264
    maxHeightPct: 0.72
    // The backing's name whole, on a second line when it needs one, not cut after a few letters.
    header: Component {
        // Its height from the text alone: the header row sizes the loader around it.
        Item {
            implicitHeight: heading.implicitHeight
            Text {
                id: heading
                objectName: "label:studio-take-menu-title"
                width: parent.width
                text: menu.title
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.Bold
            }
        }
    }

    Column {
        width: parent.width
        Repeater {
            model: menu.rows
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool active: modelData.id === menu.activeId
                width: parent.width
                height: 44
                Tappable {
                    testId: "tap:studio-take-" + row.modelData.id
                    accessibilityLabel: row.modelData.label
                    anchors { left: parent.left; right: bin.left; top: parent.top; bottom: parent.bottom }
                    onPress: menu.select(row.modelData.id)
                    Item {
                        width: parent.width; height: 44
                        Icon {
                            visible: row.active
                            x: 0; anchors.verticalCenter: parent.verticalCenter
                            name: "check"; size: 14; color: Theme.colors.accent
                        }
                        Column {
                            x: 20; width: parent.width - 20
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: row.modelData.label
                                elide: Text.ElideRight
                                color: row.active ? Theme.colors.accent : Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                                font.weight: row.active ? Font.DemiBold : Font.Normal
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.meta
                                elide: Text.ElideRight
                                color: Theme.colors.textDim
                                font.pixelSize: Theme.font.size.xs
                            }
                        }
                    }
                }
                Tappable {
                    id: bin
                    testId: "tap:studio-take-delete-" + row.modelData.id
                    accessibilityLabel: "Delete " + row.modelData.label
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    round: true; size: 32
                    onPress: menu.deleteRow(row.modelData)
                    Icon { name: "trash"; size: 16; color: Theme.colors.textDim }
                }
            }
        }
        Rectangle { width: parent.width; height: Theme.hairline; color: Theme.colors.border }
        Tappable {
            testId: "tap:studio-take-sync"
            accessibilityLabel: "Take sync…"
            width: parent.width; height: 40
            onPress: menu.sync()
            Item {
                width: parent.width; height: 40
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Take sync…"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            }
        }
        Rectangle { width: parent.width; height: Theme.hairline; color: Theme.colors.border }
        Tappable {
            testId: "tap:studio-takes-hide"
            accessibilityLabel: "Hide recordings"
            width: parent.width; height: hideText.implicitHeight
            onPress: menu.hide()
            Column {
                id: hideText
                width: parent.width
                topPadding: 6
                bottomPadding: 6
                Text { text: "Hide recordings"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                Text {
                    width: parent.width
                    text: "Remove the lane without deleting the recordings"
                    wrapMode: Text.WordWrap
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
    }
}
