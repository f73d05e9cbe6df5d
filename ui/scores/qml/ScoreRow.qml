// One score of the library: its icon (a check box while selecting), title, kind and project, and
// the "More" button of its menu.
import QtQuick
import Tarvello.Kit

Item {
    id: row
    property var score: null
    property bool selecting: false
    property bool checked: false
    property bool selected: false
    property bool showMore: true
    property string meta: score ? score.meta : ""
    signal press()
    signal more()

    objectName: "row:score-" + (score ? score.id : "")
    implicitHeight: 52
    Accessible.role: Accessible.Button
    Accessible.name: score ? score.title : ""

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: -8; anchors.rightMargin: -8
        radius: Theme.radius.md
        color: row.selected ? Theme.colors.surfaceAlt : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent")
    }
    Item {
        id: lead
        width: 26; height: parent.height
        Icon { visible: !row.selecting; anchors.centerIn: parent; name: "score"; size: 20; color: Theme.colors.textDim }
        Rectangle {
            visible: row.selecting
            anchors.centerIn: parent
            width: 22; height: 22; radius: 11
            color: row.checked ? Theme.colors.primary : "transparent"
            border.width: 2
            border.color: row.checked ? Theme.colors.primary : Theme.colors.textDim
            Text { anchors.centerIn: parent; visible: row.checked; text: "\u2713"; color: Theme.colors.textOnAccent; font.pixelSize: 13; font.bold: true }
        }
    }
    Column {
        anchors.left: lead.right; anchors.leftMargin: 12
        anchors.right: moreButton.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: row.score ? row.score.title : ""
            elide: Text.ElideRight
            color: Theme.colors.text
            font.pixelSize: Kit.metrics.listTitleSize
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            visible: row.meta !== ""
            text: row.meta
            elide: Text.ElideRight
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.press()
    }
    Tappable {
        id: moreButton
        visible: row.showMore && !row.selecting
        testId: "tap:score-more-" + (row.score ? row.score.id : "")
        accessibilityLabel: "More"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 36 : 0; height: 36
        onPress: row.more()
        Icon { anchors.centerIn: parent; name: "dots"; size: 18; color: Theme.colors.textDim }
    }
}
