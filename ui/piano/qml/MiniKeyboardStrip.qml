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
    property bool voiceSetUp: false
    property var held: []
    property var midiHeld: []
    signal expand()
    signal collapse()

    objectName: "view:keyboard-strip"
    Tour.anchor: "homeKeyboard"
    implicitHeight: keyHeight + 28

    StripModel { id: strip; width: root.width; snapToC: root.snapToC }
    readonly property real keyW: root.width / Math.max(1, strip.whiteNotes.length)

    function setUp() {
        if (!voiceSetUp) {
            Piano.pianoSetup(Piano.tuningRefHz)
            Piano.pianoSetProgram(program)
            voiceSetUp = true
        }
        idle.stop()
    }
    function press(note) {
        setUp()
        if (held.indexOf(note) >= 0) return
        held = held.concat([note])
        Piano.pianoNoteOn(note, 96)
    }
    function release(note) {
        if (held.indexOf(note) < 0) return
        held = held.filter((n) => n !== note)
        Piano.pianoNoteOff(note)
        if (held.length === 0) idle.restart()
    }
    function lit(note) { return held.indexOf(note) >= 0 || midiHeld.indexOf(note) >= 0 }

    Component.onCompleted: { setUp(); warm.start() }
    Component.onDestruction: if (voiceSetUp) Piano.pianoTeardown()
    Timer { id: idle; interval: 1500; onTriggered: if (root.held.length === 0) Piano.pianoStopIfIdle() }
    Timer { id: warm; interval: 1200; onTriggered: if (root.held.length === 0) Piano.pianoStopIfIdle() }
    Connections {
        target: Piano
        function onMidiNote(note, velocity, on) {
            root.midiHeld = on ? root.midiHeld.concat([note]) : root.midiHeld.filter((n) => n !== note)
        }
    }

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
        MultiPointTouchArea {
            anchors.fill: parent
            mouseEnabled: true
            property var pointNotes: ({})
            function noteAt(x, y) {
                if (y < 0.62 * height) {
                    for (const b of strip.blackNotes) {
                        const left = (b.afterWhite + 1) * root.keyW - 0.31 * root.keyW
                        if (x >= left && x < left + 0.62 * root.keyW) return b.note
                    }
                }
                const i = Math.floor(x / root.keyW)
                return i >= 0 && i < strip.whiteNotes.length ? strip.whiteNotes[i] : -1
            }
            onPressed: (points) => {
                for (const p of points) {
                    const n = noteAt(p.x, p.y)
                    pointNotes[p.pointId] = n
                    if (n >= 0) root.press(n)
                }
            }
            onReleased: (points) => {
                for (const p of points) {
                    const n = pointNotes[p.pointId]
                    delete pointNotes[p.pointId]
                    // Another finger still on the same key keeps it down.
                    if (n >= 0 && Object.values(pointNotes).indexOf(n) < 0) root.release(n)
                }
            }
            onCanceled: (points) => { for (const n of root.held) root.release(n); pointNotes = ({}) }
        }
    }
}
