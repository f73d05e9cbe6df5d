// The small keyboard under the controls of the home screen and the studio: C2 to C6, a handle row
// that opens the full piano (or, in its sheet, closes it), keys lit while pressed or held on MIDI.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Piano

Item {
    id: root
    property real keyHeight: 72
    property int program: 0
    property bool snapToC: false
    property bool sheet: false
    readonly property bool voiceSetUp: player.voiceSetUp
    signal expand()
    signal collapse()

    objectName: "view:keyboard-strip"
    Tour.anchor: "homeKeyboard"
    implicitHeight: keyHeight + 28

    StripModel { id: strip; width: root.width; snapToC: root.snapToC }
    StripPlayer {
        id: player
        program: root.program
        sheet: root.sheet
        onSwiped: root.sheet ? root.collapse() : root.expand()
    }
    readonly property real keyW: root.width / Math.max(1, strip.whiteNotes.length)
    function lit(note) { return player.litNotes.indexOf(note) >= 0 }

    Component.onCompleted: player.shown()
    Component.onDestruction: player.hidden()

    Tappable {
        objectName: root.sheet ? "tap:piano-fold" : "tap:piano-handle"
        accessibilityLabel: root.sheet ? "Close" : "Open full piano"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 60; height: 28
        Text {
            anchors.centerIn: parent
            text: root.sheet ? "\u2304" : "\u2303"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        onPress: root.sheet ? root.collapse() : root.expand()
    }
    Item {
        id: keys
        y: 28
        width: root.width
        height: root.keyHeight
        Repeater {
            model: strip.whiteNotes
            delegate: Rectangle {
                required property var modelData
                required property int index
                x: index * root.keyW
                width: root.keyW - 1
                height: keys.height
                radius: 3
                color: root.lit(modelData) ? Theme.colors.primary : "#ECECEF"
            }
        }
        Repeater {
            model: strip.blackNotes
            delegate: Rectangle {
                required property var modelData
                x: (modelData.afterWhite + 1) * root.keyW - 0.31 * root.keyW
                width: 0.62 * root.keyW
                height: 0.62 * keys.height
                z: 1
                radius: 2
                color: root.lit(modelData.note) ? Theme.colors.primaryDim : "#1B1B20"
            }
        }
        function blackAt(x, y) {
            if (y >= 0.62 * height) return -1
            for (const b of strip.blackNotes) {
                const left = (b.afterWhite + 1) * root.keyW - 0.31 * root.keyW
                if (x >= left && x < left + 0.62 * root.keyW) return b.note
            }
            return -1
        }
        function whiteAt(x) {
            const i = Math.floor(x / root.keyW)
            return i >= 0 && i < strip.whiteNotes.length ? strip.whiteNotes[i] : -1
        }
        function noteAt(x, y) {
            const black = blackAt(x, y)
            return black >= 0 ? black : whiteAt(x)
        }
        // The mouse: one note per press, the black key taking precedence over the white key under it.
        MouseArea {
            objectName: "view:keyboard-strip-mouse"
            anchors.fill: parent
            hoverEnabled: false
            onPressed: (mouse) => player.mouseDown(keys.noteAt(mouse.x, mouse.y))
            onPositionChanged: (mouse) => {
                if (pressed && (mouse.y < 0 || mouse.y > height || mouse.x < 0 || mouse.x > width)) player.mouseUp()
            }
            onReleased: player.mouseUp()
            onCanceled: player.mouseUp()
        }
        MultiPointTouchArea {
            anchors.fill: parent
            mouseEnabled: false
            onPressed: (points) => {
                for (const p of points) {
                    const black = keys.blackAt(p.x, p.y)
                    const note = black >= 0 ? black : keys.whiteAt(p.x)
                    player.touchStart(p.pointId, note, p.x, p.y, black < 0 && p.y >= height - 14)
                }
            }
            onUpdated: (points) => { for (const p of points) player.touchMove(p.pointId, p.x, p.y) }
            onReleased: (points) => { for (const p of points) player.touchEnd(p.pointId) }
            onCanceled: (points) => { for (const p of points) player.touchCancel(p.pointId) }
        }
    }
}
