// The drum kit drawing, alive while a groove plays: each kick, snare and hi-hat note of the groove
// flashes and moves its piece. With `transport` it carries the play/stop button on the bass drum.
// Without `kitWidth` it takes its parent's width, draws once it knows it, and tells `ready` once.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: view
    property QtObject store: null
    property real kitWidth: 0
    property string ink: "kit"
    property real strokeScale: 1
    property real kitOpacity: 1
    property bool transport: true
    signal ready()

    readonly property bool measured: kitWidth > 0
    readonly property real drawnWidth: measured ? kitWidth : (parent ? parent.width : 0)
    readonly property real q: drawnWidth / 388
    property bool readySent: false

    width: drawnWidth
    implicitWidth: drawnWidth
    implicitHeight: 256 * q + (measured ? 0 : 8)
    height: implicitHeight

    // Once the width is known the drawing takes its height in the next frame; `ready` comes two
    // display frames after that, once.
    function countPass() {
        if (measured || drawnWidth <= 0 || readySent) return
        readySent = true
        readyFrames.running = true
    }
    onDrawnWidthChanged: countPass()
    Component.onCompleted: countPass()
    FrameAnimation {
        id: readyFrames
        running: false
        onTriggered: {
            if (currentFrame >= 3) { running = false; view.ready() }
        }
    }

    DrumKitCanvas {
        id: canvas
        objectName: "view:drum-kit"
        visible: view.drawnWidth > 0
        width: view.drawnWidth
        height: 256 * view.q
        palette: view.ink
        strokeScale: view.strokeScale
        opacity: view.kitOpacity
        primary: Theme.colors.primary
        transport: view.store
    }

    Item {
        id: button
        visible: view.transport
        enabled: view.drawnWidth > 0
        readonly property var b: Console.kitButton(view.drawnWidth)
        readonly property bool running: view.store !== null && view.store.running
        objectName: running ? "tap:stop" : "tap:play"
        Accessible.role: Accessible.Button
        Accessible.name: running ? "Stop" : "Play"
        x: b.x - b.diameter / 2
        y: b.y - b.diameter / 2
        width: b.diameter
        height: b.diameter
        opacity: view.drawnWidth <= 0 ? 0 : area.pressed ? 0.55 : 1
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(10 / 255, 10 / 255, 12 / 255, 0.55)
            border.width: Theme.hairline
            border.color: Theme.colors.border
        }
        Rectangle {
            visible: button.running
            anchors.centerIn: parent
            width: 0.82 * 0.4 * button.b.diameter
            height: width
            radius: 2
            color: Theme.colors.primary
        }
        // Painted: a filled shape path is not drawn on every scene graph backend.
        Canvas {
            id: tri
            visible: !button.running
            readonly property real h: 0.4 * button.b.diameter
            readonly property real w: 0.86 * h
            readonly property color fill: Theme.colors.primary
            width: w
            height: h
            x: (button.width - w) / 2 + 0.14 * w
            y: (button.height - h) / 2
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.fillStyle = fill
                c.beginPath()
                c.moveTo(0, 0)
                c.lineTo(w, h / 2)
                c.lineTo(0, h)
                c.closePath()
                c.fill()
            }
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
        }
        MouseArea {
            id: area
            anchors.fill: parent
            anchors.margins: -button.b.hitSlop
            onClicked: if (view.store) view.store.toggleMetronome()
        }
    }
}
