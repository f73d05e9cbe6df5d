// The bottom strip: the recording strip while a take records; otherwise the keyboard strip with its
// fold button, or the handle that unfolds it or opens the piano sheet, or nothing.
import QtQuick
import Tarvello.Kit
import Tarvello.Piano

Item {
    id: strip
    property QtObject home: null
    // "keys", "handle", "none", "recording"
    property string kind: "keys"
    property real keysHeight: 72
    property bool opensSheet: false
    property bool landscapePill: false
    implicitHeight: kind === "keys" ? keysHeight + 28 : kind === "handle" ? 34 : kind === "recording" ? 72 : 0

    Loader {
        anchors.fill: parent
        active: strip.kind === "recording"
        sourceComponent: strip.home ? strip.home.recordingStrip : null
    }
    Tappable {
        visible: strip.kind === "handle"
        anchors.fill: parent
        testId: "tap:piano-handle"
        accessibilityLabel: "Open piano"
        hitSlop: 0
        onPress: strip.opensSheet ? strip.home.openPianoSheet() : strip.home.entry.pianoFolded = false
        Rectangle {
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 4; bottomMargin: 4 }
            radius: 13
            color: Qt.rgba(1, 1, 1, 0.04)
            border.width: 1; border.color: Theme.hairGlassSoft
            Row {
                anchors.centerIn: parent
                spacing: 8
                Icon { name: "keyboard"; size: 18; color: Theme.colors.textDim; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "\u2303"; color: Theme.colors.textDim; font.pixelSize: 16; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
    Item {
        visible: strip.kind === "keys"
        anchors.fill: parent
        MiniKeyboardStrip {
            id: keys
            anchors.fill: parent
            keyHeight: strip.keysHeight
            onExpand: strip.home.navigate("Piano")
        }
        Tappable {
            anchors { right: parent.right; top: parent.top; rightMargin: 12 }
            testId: "tap:piano-fold"
            accessibilityLabel: "Hide the keyboard"
            width: 40; height: 28
            hitSlop: 0
            onPress: strip.home.entry.pianoFolded = true
            Text { anchors.centerIn: parent; text: "\u2304"; color: Theme.colors.textDim; font.pixelSize: 16 }
        }
    }
}
