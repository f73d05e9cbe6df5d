// One logged session of a day: start time, song label and notes, length; in edit mode a finished
// session has a trash button.
import QtQuick
import Tarvello.Kit

Item {
    id: row
    property var entry: ({})
    property bool showTime: true
    property bool editing: false
    signal open()
    signal remove()
    implicitHeight: 44

    Tappable {
        testId: row.entry.action || ""
        accessibilityLabel: row.entry.text || ""
        anchors.fill: parent
        implicitWidth: row.width
        implicitHeight: row.height
        disabled: row.editing
        onPress: row.open()
        Text {
            id: time
            visible: row.showTime
            width: visible ? 70 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.entry.time || ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            font.family: Theme.font.tnum
        }
        Text {
            x: time.width
            width: parent.width - time.width - length.width - (trash.visible ? trash.width + 8 : 0) - 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.entry.text || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: row.entry.dim ? Theme.colors.textDim : Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        Text {
            id: length
            anchors.right: parent.right
            anchors.rightMargin: trash.visible ? trash.width + 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.entry.length || ""
            color: row.entry.running ? Theme.colors.primary : Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
    }
    Tappable {
        id: trash
        testId: row.entry.deleteAction || ""
        accessibilityLabel: "Delete session"
        visible: row.editing && row.entry.deletable === true
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 32
        implicitHeight: 32
        onPress: row.remove()
        Icon { anchors.centerIn: parent; name: "trash"; size: 18; color: Theme.colors.bad }
    }
}
