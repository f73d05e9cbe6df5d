// The bar docked at the bottom while the bulk mode is on: select or deselect all, the count, Done,
// one button per action and an optional note.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: bar
    property int count: 0
    property int total: 0
    property bool allSelected: false
    property string countText: ""
    property var actions: []   // [{key, label, icon, tone, disabled, busy}]
    property string note: ""
    signal toggleAll()
    signal done()
    signal action(string key)
    // The list the bar docks over and where its rows end in the list's content. The list keeps room
    // for the bar at its end; when the bar shows or grows while those rows end in view, the list moves
    // up so that the bar covers none of them.
    property Flickable list: null
    property real listEnd: 0

    function keepListEndClear() {
        if (!visible || !list) return
        const endInView = listEnd - list.contentY
        if (endInView > list.height) return  // below the fold: the bar covers nothing shown
        const cover = endInView + Theme.spacing(0.5) - mapToItem(list, 0, 0).y
        if (cover > 0) list.contentY = Math.min(list.contentY + cover, Math.max(0, list.contentHeight - list.height))
    }
    onVisibleChanged: Qt.callLater(keepListEndClear)
    onHeightChanged: Qt.callLater(keepListEndClear)

    objectName: "view:bulk-bar"
    implicitHeight: column.implicitHeight + 2 * Theme.spacing(1.5)
    color: Theme.colors.surfaceAlt
    border.width: Theme.hairline
    border.color: Theme.colors.border
    radius: Theme.radius.xl

    Column {
        id: column
        x: Theme.spacing(2); y: Theme.spacing(1.5)
        width: parent.width - 2 * x
        spacing: Theme.spacing(1)
        Item {
            width: parent.width; height: 32
            Chip {
                id: all
                anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter
                label: bar.allSelected ? "Deselect all" : "Select all"
                enabled: bar.total > 0
                opacity: enabled ? 1 : 0.4
                onPress: if (enabled) bar.toggleAll()
            }
            Text {
                objectName: "view:bulk-count"
                anchors.centerIn: parent
                text: bar.countText
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
            Chip {
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                label: "Done"
                onPress: bar.done()
            }
        }
        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Repeater {
                model: bar.actions
                PrimaryButton {
                    required property var modelData
                    width: (parent.width - (bar.actions.length - 1) * Theme.spacing(1)) / Math.max(1, bar.actions.length)
                    label: modelData.label
                    filled: modelData.tone === "accent"
                    active: modelData.tone === "destructive"
                    busy: modelData.busy === true
                    disabled: bar.count === 0 || modelData.disabled === true || modelData.busy === true
                    onPress: bar.action(modelData.key)
                }
            }
        }
        Text {
            visible: bar.note !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: bar.note
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
}
