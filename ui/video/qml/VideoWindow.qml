// The floating video window over the interface: a 34 px title bar (video icon, "Video", the close
// button) that moves it, the video on black, and the 26 px grip that sizes it. Its place and size
// live in the program's window store for the run.
import QtQuick
import Tarvello.Kit
import Tarvello.Video

Item {
    id: root
    // The program's video backing (`app.video`): its player and window store.
    property QtObject video: null
    readonly property QtObject store: video ? video.window : null

    anchors.fill: parent
    visible: store !== null && store.open
    onWidthChanged: if (store) store.keepWithin(width, height)
    onHeightChanged: if (store) store.keepWithin(width, height)

    Rectangle {
        id: frame
        objectName: "view:video-window"
        x: root.store ? root.store.x : 0
        y: root.store ? root.store.y : 0
        width: root.store ? root.store.width : 0
        height: root.store ? root.store.height : 0
        color: "black"
        radius: Theme.radius.md
        border.width: Theme.hairline
        border.color: Theme.colors.border
        clip: true

        Rectangle {
            id: titleBar
            objectName: "view:video-window-title"
            width: parent.width
            height: 34
            color: Theme.colors.surfaceAlt
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: Theme.hairline
                color: Theme.colors.border
            }
            Row {
                anchors.left: parent.left; anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "video"; size: 16; color: Theme.colors.textDim }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Video"
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
            }
            DragHandler {
                target: null
                property point last: Qt.point(0, 0)
                onActiveChanged: last = Qt.point(0, 0)
                onTranslationChanged: {
                    root.store.moveBy(translation.x - last.x, translation.y - last.y, root.width, root.height)
                    last = Qt.point(translation.x, translation.y)
                }
            }
            Tappable {
                anchors.right: parent.right; anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 28; height: 28
                testId: "tap:video-window-close"
                accessibilityLabel: "Close video window"
                onPress: root.store.open = false
                Icon { anchors.centerIn: parent; name: "close"; size: 14; color: Theme.colors.textDim }
            }
        }
        TarvelloVideoView {
            objectName: "view:video-window-picture"
            anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
            player: root.visible && root.video ? root.video.player : null
        }
        Item {
            objectName: "view:video-window-grip"
            width: 26; height: 26
            anchors { right: parent.right; bottom: parent.bottom }
            Icon { anchors.centerIn: parent; name: "grip"; size: 14; color: Qt.rgba(1, 1, 1, 0.6) }
            DragHandler {
                target: null
                property point last: Qt.point(0, 0)
                onActiveChanged: last = Qt.point(0, 0)
                onTranslationChanged: {
                    root.store.resizeBy(translation.x - last.x, translation.y - last.y)
                    last = Qt.point(translation.x, translation.y)
                }
            }
        }
    }
}
