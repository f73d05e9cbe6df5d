// The side sheet that holds the studio's controls in the layouts that do not show them inline: a
// dark scrim over the screen and a sheet at the right.
import QtQuick
import Tarvello.Kit

Item {
    id: menu
    property bool open: false
    default property alias content: body.data
    signal close()

    objectName: "view:studio-controls-menu"
    visible: open
    z: 40

    Tappable {
        anchors.fill: parent
        testId: "tap:backdrop-studio-menu"
        accessibilityLabel: "Close the play-along controls"
        onPress: menu.close()
        Rectangle { width: menu.width; height: menu.height; color: Qt.rgba(0, 0, 0, 0.55) }
    }
    Rectangle {
        id: sheet
        objectName: "view:studio-controls-sheet"
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: Math.min(360, menu.width)
        color: Theme.colors.surface
        border.color: Theme.colors.border
        // Presses on the sheet stay on it.
        MouseArea { anchors.fill: parent }
        Item {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 44
            Text {
                anchors { left: parent.left; leftMargin: Theme.spacing(2); verticalCenter: parent.verticalCenter }
                text: "Play-along controls"
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
            Tappable {
                testId: "tap:studio-menu-close"
                accessibilityLabel: "Close"
                anchors { right: parent.right; rightMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                round: true; size: 32
                onPress: menu.close()
                Icon { name: "close"; size: 16; color: Theme.colors.text }
            }
        }
        Flickable {
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: Theme.spacing(2) }
            contentHeight: body.childrenRect.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: parent.width
                spacing: Theme.spacing(1.5)
            }
        }
    }
}
