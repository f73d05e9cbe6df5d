// A tile with an icon (or an instrument's silhouette), a label on at most two lines and a tick
// when selected.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

Tappable {
    id: tile
    property string label: ""
    property bool selected: false
    property string icon: ""
    property string instrument: ""
    height: 92
    accessibilityLabel: label
    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.lg
        color: tile.selected ? Theme.colors.surfaceAlt : Theme.colors.surface
        border.width: tile.selected ? 2 : Theme.hairline
        border.color: tile.selected ? Theme.colors.accent : Theme.colors.border
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Icon {
            visible: tile.icon !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            name: tile.icon
            size: 26
            color: tile.selected ? Theme.colors.accent : Theme.colors.textDim
        }
        InstrumentIcon {
            visible: tile.instrument !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            name: tile.instrument !== "" ? Instruments.iconName(tile.instrument) : ""
            size: 34
            color: tile.selected ? Theme.colors.accent : Theme.colors.textDim
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: tile.label
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
    }
    Icon {
        visible: tile.selected
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        name: "check"
        size: 16
        color: Theme.colors.accent
    }
}
