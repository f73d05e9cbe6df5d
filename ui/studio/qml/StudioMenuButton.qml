// Opens and closes the studio's controls menu where the controls do not fit inline.
import QtQuick
import Tarvello.Kit

Tappable {
    id: button
    property bool open: false
    property bool floating: false
    testId: "tap:studio-menu"
    accessibilityLabel: "Play-along controls"
    anchors { top: floating ? parent.top : undefined; right: floating ? parent.right : undefined
              topMargin: floating ? 4 : 0; rightMargin: floating ? 4 : 0 }
    z: floating ? 20 : 0
    width: content.width; height: 28
    Rectangle {
        id: content
        width: open ? 28 : menuRow.implicitWidth + Theme.spacing(2)
        height: 28; radius: 14
        color: button.open ? Theme.colors.accent : Theme.colors.surfaceAlt
        border.color: Theme.colors.border
        Row {
            id: menuRow
            visible: !button.open
            anchors.centerIn: parent
            spacing: Theme.spacing(0.5)
            Icon { name: "mixer"; size: 14; color: Theme.colors.text; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "PLAY ALONG"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
        }
        Icon { visible: button.open; anchors.centerIn: parent; name: "close"; size: 14; color: Theme.colors.textOnAccent }
    }
}
