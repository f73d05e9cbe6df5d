// The sidebar's picture of the studio's video: the live video (or its stored thumbnail) at full
// width in 16:9 on black, with the zoom badge; a press opens the floating window.
import QtQuick
import Tarvello.Kit
import Tarvello.Video

Tappable {
    id: pane
    property QtObject video: null
    // The stored thumbnail's path ("opfs://Caches/…"), shown until the video has a picture.
    property string thumb: ""

    testId: "tap:enlarge-video"
    accessibilityLabel: "Enlarge video"
    implicitHeight: Math.round(width * 9 / 16)
    opacity: pressed ? 0.7 : 1
    onPress: if (video) video.window.open = true

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.md
        color: "black"
        border.width: Theme.hairline
        border.color: Theme.colors.border
        clip: true
        Image {
            anchors.fill: parent
            anchors.margins: 1
            visible: !picture.showing && pane.thumb !== ""
            source: pane.thumb !== "" && pane.video ? pane.video.pictureUrl(pane.thumb) : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        TarvelloVideoView {
            id: picture
            objectName: "view:video-pane-picture"
            anchors.fill: parent
            anchors.margins: 1
            visible: showing
            player: pane.visible && pane.video ? pane.video.player : null
        }
        Rectangle {
            width: 26; height: 26; radius: 13
            anchors { right: parent.right; bottom: parent.bottom; margins: 8 }
            color: Qt.rgba(0, 0, 0, 0.55)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.35)
            Icon { anchors.centerIn: parent; name: "zoomIn"; size: 13; color: "white" }
        }
    }
}
