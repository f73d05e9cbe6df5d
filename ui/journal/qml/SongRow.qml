// One song of the journal: ring, stale dot, title, recency and tempo badge. A press opens it, a long
// press offers archive and delete; on the desktop a trash button shows while the pointer hovers, on
// phones a swipe to the left reveals it.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Item {
    id: row
    property var song: ({})
    property bool desktop: true
    readonly property real revealWidth: 72
    property bool revealed: false
    signal open()
    signal menu()
    signal remove(var close)
    objectName: song.action || ""
    implicitHeight: 52
    clip: true
    readonly property bool demoSong: song.id === TourStore.demoSongId
    Tour.anchor: demoSong ? "jSongRow" : ""
    Tour.anchorEnabled: demoSong

    function close() { revealed = false; content.x = 0 }

    Rectangle {
        id: swipeAction
        objectName: row.song.swipeAction || ""
        visible: !row.desktop && content.x < 0
        anchors.right: parent.right
        width: row.revealWidth
        height: parent.height
        color: Theme.colors.bad
        Icon { anchors.centerIn: parent; name: "trash"; size: 20; color: Theme.colors.text }
        PressArea { onActivated: row.remove(() => row.close()) }
    }

    Item {
        id: content
        width: row.width
        height: row.height
        Behavior on x { enabled: !drag.active; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Rectangle { anchors.fill: parent; color: Theme.colors.surface; visible: content.x < 0 }

        ProgressRing {
            id: ring
            anchors.verticalCenter: parent.verticalCenter
            progress: row.song.ring || 0
        }
        Rectangle {
            id: dot
            visible: row.song.stale === true
            width: 8; height: 8; radius: 4
            color: Theme.colors.primary
            anchors.left: ring.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: title
            anchors.left: dot.visible ? dot.right : ring.right
            anchors.leftMargin: 10
            anchors.right: meta.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.song.title || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.text
            font.pixelSize: Kit.metrics.listTitleSize
            font.weight: Font.DemiBold
        }
        Row {
            id: meta
            anchors.right: trash.visible ? trash.left : parent.right
            anchors.rightMargin: trash.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Text {
                text: row.song.recency || ""
                color: row.song.stale ? Theme.colors.primary : Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                font.family: Theme.font.tnum
            }
            Text {
                text: row.song.badge || ""
                color: row.song.reached ? Theme.colors.good : Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                font.family: Theme.font.tnum
            }
        }
        PressArea {
            id: press
            hoverEnabled: row.desktop
            onActivated: if (content.x === 0) row.open(); else row.close()
            onHeld: row.menu()
        }
        Tappable {
            id: trash
            testId: row.song.deleteAction || ""
            accessibilityLabel: "Delete"
            visible: row.desktop
            opacity: press.containsMouse || hovered ? 1 : 0
            disabled: !(press.containsMouse || hovered)
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32
            implicitHeight: 32
            onPress: row.remove(null)
            Icon { anchors.centerIn: parent; name: "trash"; size: 18; color: Theme.colors.bad }
        }
        DragHandler {
            id: drag
            enabled: !row.desktop
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            property real startX: 0
            onActiveChanged: {
                if (active) {
                    startX = content.x
                } else {
                    row.revealed = content.x < -40
                    content.x = row.revealed ? -row.revealWidth : 0
                }
            }
            // Friction 2: the row follows half the finger's way, never past the action.
            onTranslationChanged: if (active) content.x = Math.max(-row.revealWidth, Math.min(0, startX + translation.x / 2))
        }
    }
}
