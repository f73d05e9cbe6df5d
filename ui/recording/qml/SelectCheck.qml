// A round check mark of the bulk selection.
import QtQuick
import Tarvello.Kit

Rectangle {
    property bool checked: false
    width: 22; height: 22; radius: 11
    color: checked ? Theme.colors.primary : "transparent"
    border.width: 2
    border.color: checked ? Theme.colors.primary : Theme.colors.textDim
    Text {
        anchors.centerIn: parent
        visible: parent.checked
        text: "\u2713"
        color: Theme.colors.textOnAccent
        font.pixelSize: 13
        font.bold: true
    }
}
