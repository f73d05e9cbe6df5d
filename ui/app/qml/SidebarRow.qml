// One section row of the sidebar: icon and label, marked while its section shows.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Rectangle {
    id: row
    property var entry: ({ route: "", label: "", icon: "", tourAnchor: "" })
    property bool selected: false
    property string actionId: ""
    signal activated()

    objectName: actionId
    height: 38
    radius: Theme.radius.md
    color: selected ? Theme.colors.bg : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.05) : "transparent")
    opacity: !selected && area.pressed ? 0.6 : 1
    Accessible.role: Accessible.Button
    Accessible.name: entry ? entry.label : ""
    Accessible.selected: selected
    Tour.anchor: entry && entry.tourAnchor ? entry.tourAnchor : ""
    Tour.anchorEnabled: entry !== undefined && entry.tourAnchor !== ""

    Icon {
        id: icon
        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
        name: row.entry ? row.entry.icon : ""
        size: 20
        color: row.selected ? Theme.colors.primary : Theme.colors.textDim
    }
    Text {
        anchors { left: icon.right; leftMargin: 12; right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        text: row.entry ? row.entry.label : ""
        elide: Text.ElideRight
        maximumLineCount: 1
        color: row.selected ? Theme.colors.text : Theme.colors.textDim
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
    }
    // Pressing the row of the section already showing changes nothing (the navigator decides).
    function clicked() { activated() }
}
