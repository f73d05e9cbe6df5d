// One take in the recordings list: its icon (the selection check in bulk mode), its name, the day,
// duration and song, a chevron when it leads back to where it was made, and its "More" button.
import QtQuick
import Tarvello.Kit

Item {
    id: takeRow
    property var row: null   // the store's row view
    property bool bulk: false
    property bool checked: false
    property bool selected: false
    signal press()
    signal more()

    objectName: "row:take-" + (takeRow.row ? takeRow.row.id : "")
    Accessible.role: Accessible.Button
    Accessible.name: takeRow.row ? takeRow.row.accessibilityLabel : ""
    implicitHeight: Math.max(56, texts.implicitHeight + 16)

    // The open take stands out from the card it sits on: a tint of the accent and a bar at its edge.
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: -8; anchors.rightMargin: -8
        radius: Theme.radius.md
        color: takeRow.selected ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.16)
                                : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.04) : "transparent")
        Rectangle {
            objectName: "view:take-row-open"
            visible: takeRow.selected
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom; topMargin: 8; bottomMargin: 8 }
            width: 3
            radius: 1.5
            color: Theme.colors.primary
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: takeRow.press()
    }
    Item {
        id: iconCell
        width: 24; height: parent.height
        SelectCheck { visible: takeRow.bulk; anchors.centerIn: parent; checked: takeRow.checked }
        Icon {
            visible: !takeRow.bulk
            anchors.centerIn: parent
            name: takeRow.row && takeRow.row.multitrack ? "playalong" : "waveform"
            size: 20
            color: takeRow.row && takeRow.row.multitrack ? Theme.colors.primary : Theme.colors.textDim
        }
    }
    Column {
        id: texts
        anchors.left: iconCell.right; anchors.leftMargin: 12
        anchors.right: trailing.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: takeRow.row ? takeRow.row.takeName : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.text
            font.pixelSize: Kit.metrics.listTitleSize
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            text: takeRow.row ? takeRow.row.meta : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Icon {
            visible: takeRow.row !== null && takeRow.row.hasOrigin
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronRight"; size: 16; color: Theme.colors.textDim
        }
        Tappable {
            visible: !takeRow.bulk
            testId: "tap:take-more-" + (takeRow.row ? takeRow.row.id : "")
            accessibilityLabel: "More"
            round: true; size: 32
            onPress: takeRow.more()
            Icon { x: 6; y: 6; name: "moreH"; size: 20; color: Theme.colors.textDim }
        }
    }
}
