import QtQuick
import QtQuick.Window
import QtMultimedia

// Qt Multimedia's own player at the floating window's size, for comparison with ours.
Window {
    width: 520; height: 324; visible: true
    MediaPlayer {
        id: player
        source: clip
        videoOutput: out
        playbackRate: rate
        Component.onCompleted: seekAt >= 0 ? pause() : play()
        onMediaStatusChanged: if (seekAt >= 0 && mediaStatus === MediaPlayer.LoadedMedia) position = seekAt
    }
    VideoOutput { id: out; anchors.fill: parent }
}
