// A popup menu under its anchor: entries {kind "title", label}, {kind "sep"} or {kind "item", key,
// label, hint, danger, dim, checked, testID, onPress}. A press outside closes it; an entry closes it
// first and runs on the next turn, so a prompt or a sheet it opens comes up cleanly.
import QtQuick
import Tarvello.Kit

Portal {
    id: menu
    property Item anchor: null
    property var entries: []
    property real menuWidth: 280
    signal close()
    fade: false

    // The anchor where the card is placed: in the overlay layer, which need not start at the
    // window's corner. Zeros when it cannot be measured.
    function measure(item) {
        if (!item || !item.Window.window) return { x: 0, y: 0, w: 0, h: 0 }
        const p = item.mapToItem(area, 0, 0)
        return { x: p.x, y: p.y, w: item.width, h: item.height }
    }
    function choose(entry) {
        menu.close()
        if (entry.onPress) Qt.callLater(entry.onPress)
    }

    Item {
        id: area
        anchors.fill: parent
        readonly property var at: menu.visible ? menu.measure(menu.anchor) : { x: 0, y: 0, w: 0, h: 0 }
        readonly property real winW: width
        readonly property real winH: height
        MouseArea {
            objectName: "playlist-menu-outside"
            anchors.fill: parent
            onPressed: menu.close()
        }
        Rectangle {
            id: card
            objectName: "playlist-menu"
            width: Math.min(menu.menuWidth, area.winW - 16)
            x: Math.max(8, Math.min(area.at.x, area.winW - width - 8))
            y: Math.min(area.at.y + area.at.h + 6, area.winH - 40)
            height: Math.min(list.contentHeight + 12, Math.max(40, area.winH - y - 12))
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.hairGlass
            MouseArea { anchors.fill: parent }
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: menu.entries
                delegate: Item {
                    id: entry
                    required property var modelData
                    width: list.width
                    height: modelData.kind === "sep" ? 9 : modelData.kind === "title" ? 26 : 34
                    Rectangle {
                        visible: entry.modelData.kind === "sep"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: Theme.hairline
                        color: Theme.colors.border
                    }
                    Text {
                        visible: entry.modelData.kind === "title"
                        anchors { left: parent.left; leftMargin: 8; right: parent.right; verticalCenter: parent.verticalCenter }
                        text: entry.modelData.label || ""
                        elide: Text.ElideRight
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                        font.weight: Font.DemiBold
                    }
                    Tappable {
                        visible: entry.modelData.kind === "item"
                        anchors.fill: parent
                        // Sized by the entry: its content's size is no input.
                        implicitWidth: 0
                        implicitHeight: 0
                        hitSlop: 0
                        accessibilityLabel: entry.modelData.label || ""
                        testId: entry.modelData.testID || ("menu:" + (entry.modelData.key || ""))
                        onPress: menu.choose(entry.modelData)
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radius.sm
                            color: parent.parent.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                        }
                        Row {
                            anchors { left: parent.left; leftMargin: 8; right: parent.right; rightMargin: 26; verticalCenter: parent.verticalCenter }
                            spacing: 6
                            Text {
                                id: label
                                text: entry.modelData.label || ""
                                color: entry.modelData.danger ? Theme.colors.bad : entry.modelData.dim ? Theme.colors.textDim : Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                                elide: Text.ElideRight
                                width: Math.min(implicitWidth, parent.width)
                            }
                            Text {
                                id: hint
                                visible: !!entry.modelData.hint
                                text: entry.modelData.hint || ""
                                color: Theme.colors.textDim
                                opacity: 0.8
                                font.pixelSize: Theme.font.size.xs
                                anchors.baseline: label.baseline
                                // The hint gives way first: the label is what the entry does.
                                width: Math.max(0, Math.min(implicitWidth, parent.width - label.width - 6))
                                elide: Text.ElideRight
                            }
                        }
                        Icon {
                            visible: !!entry.modelData.checked
                            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            name: "check"
                            size: 14
                            color: Theme.colors.primary
                        }
                    }
                }
            }
        }
    }
}
