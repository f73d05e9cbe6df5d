// One detailed waveform over the window its host shows, with the loop, markers and playhead as
// items of their own over it. It keeps no window, loop or position: it reports seeks, loop changes,
// pans and drags, and the host decides.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Waves

Item {
    id: view
    property QtObject peaks: null
    property real durationSec: 0
    property real positionSec: 0
    property real viewStartSec: 0
    property real viewEndSec: durationSec
    property var loop: null           // {startSec, endSec, enabled}; either end may be null
    property var markers: []          // seconds
    property bool recording: false
    property string tourAnchor: ""
    signal seek(real sec)
    signal setLoop(real startSec, real endSec)
    signal clearLoop()
    signal panView(real fraction)
    signal dragActive(bool active)

    objectName: "view:studio-waveform"
    implicitHeight: Timeline.waveH
    implicitWidth: 600
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    readonly property real spanSec: Math.max(0.000001, viewEndSec - viewStartSec)
    function xOf(t) { return (t - viewStartSec) / spanSec * width }
    // The loop drawn: the one being dragged, else the host's.
    readonly property var shownLoop: gestures.pendingActive
        ? { startSec: gestures.pendingStartSec, endSec: gestures.pendingEndSec, enabled: true, dragging: true }
        : loop
    readonly property bool loopKnown: shownLoop !== null && shownLoop !== undefined
        && shownLoop.startSec !== null && shownLoop.startSec !== undefined
        && shownLoop.endSec !== null && shownLoop.endSec !== undefined && shownLoop.endSec > shownLoop.startSec
    readonly property bool handlesShown: loopKnown && (shownLoop.enabled || shownLoop.dragging === true)

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.md
        color: Theme.colors.surfaceAlt
    }
    WaveShape {
        id: shape
        objectName: "view:studio-waveform-shape"
        anchors.fill: parent
        peaks: view.peaks
        fromSec: view.viewStartSec
        toSec: view.viewEndSec
        inset: 3
        envelopeColor: Theme.colors.textDim
        coreColor: Qt.rgba(1, 1, 1, 0.12)
    }

    // Overlays: each moves without redrawing the waveform.
    Item {
        id: loopLayer
        anchors.fill: parent
        visible: view.loopKnown
        readonly property real x1: view.loopKnown ? view.xOf(view.shownLoop.startSec) : 0
        readonly property real x2: view.loopKnown ? view.xOf(view.shownLoop.endSec) : 0
        Rectangle {
            objectName: "view:studio-waveform-loop"
            x: Math.max(0, loopLayer.x1)
            width: Math.max(0, Math.min(view.width, loopLayer.x2) - x)
            height: parent.height
            color: Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.16)
        }
        Repeater {
            model: [loopLayer.x1, loopLayer.x2]
            delegate: Item {
                required property real modelData
                visible: modelData >= -8 && modelData <= view.width + 8
                x: modelData
                height: loopLayer.height
                Rectangle { x: -1; width: 2; height: parent.height; color: Theme.colors.accent }
                Rectangle {
                    visible: view.handlesShown
                    x: -5; width: 10; height: 30
                    y: (parent.height - height) / 2
                    radius: 3
                    color: Theme.colors.accent
                }
            }
        }
    }
    Repeater {
        model: view.markers
        delegate: Rectangle {
            required property real modelData
            readonly property real at: view.xOf(modelData)
            visible: at >= 0 && at <= view.width
            x: at
            width: 1
            height: view.height
            color: Qt.rgba(Theme.colors.text.r, Theme.colors.text.g, Theme.colors.text.b, 0.45)
        }
    }
    Rectangle {
        objectName: "view:studio-waveform-playhead"
        readonly property real at: view.xOf(view.positionSec)
        visible: at >= 0 && at <= view.width
        x: at - 1
        width: 2
        height: view.height
        color: view.recording ? Theme.colors.bad : Theme.colors.text
    }

    TimelineGestures {
        id: gestures
        width: view.width
        viewStartSec: view.viewStartSec
        viewEndSec: view.viewEndSec
        totalSec: view.durationSec
        positionSec: view.positionSec
        loop: view.loop
        onSeek: (sec) => view.seek(sec)
        onSetLoopRequested: (a, b) => view.setLoop(a, b)
        onClearLoopRequested: view.clearLoop()
        onPanView: (fraction) => view.panView(fraction)
        onDragActive: (active) => view.dragActive(active)
    }
    MouseArea {
        objectName: "tap:studio-waveform"
        anchors.fill: parent
        // A pinch of the zoom wrapper may take the touch over: the gesture then ends unreported.
        onPressed: (mouse) => gestures.press(mouse.x, mouse.y)
        onPositionChanged: (mouse) => gestures.move(mouse.x, 1)
        onReleased: (mouse) => gestures.release(mouse.x)
        onCanceled: gestures.cancel()
    }
}
