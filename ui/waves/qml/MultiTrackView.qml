// Two lanes on one time line: the backing from 0 and a take over it at its offset, under a ruler
// band whose presses always scrub. Like StudioWaveform it draws what its host owns and reports.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Waves

Item {
    id: view
    property QtObject backingPeaks: null
    property QtObject takePeaks: null
    property real backingDurationSec: 0
    property real takeDurationSec: 0
    property real takeOffsetSec: 0
    property real positionSec: 0
    property var loop: null
    property bool backingDim: false
    property bool takeDim: false
    property real laneH: Timeline.laneH
    property var viewStartSec: undefined
    property var viewEndSec: undefined
    property bool recording: false
    property string tourAnchor: ""
    signal seek(real sec)
    signal setLoop(real startSec, real endSec)
    signal clearLoop()
    signal panView(real fraction)
    signal dragActive(bool active)

    objectName: "view:multitrack"
    implicitWidth: 600
    height: Timeline.rulerH + 2 * laneH + Timeline.laneGap
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    readonly property real totalSec: Timeline.timelineLength(backingDurationSec, takeOffsetSec, takeDurationSec)
    readonly property var shownWindow: Timeline.timelineWindow(totalSec, viewStartSec, viewEndSec)
    readonly property real s: shownWindow.startSec
    readonly property real e: shownWindow.endSec
    function xOf(t) { return Timeline.timeToX(t, s, e, width) }
    readonly property real backingTop: Timeline.rulerH
    readonly property real takeTop: Timeline.rulerH + laneH + Timeline.laneGap

    readonly property var shownLoop: gestures.pendingActive
        ? { startSec: gestures.pendingStartSec, endSec: gestures.pendingEndSec, enabled: true }
        : loop
    readonly property bool loopShown: shownLoop !== null && shownLoop !== undefined && shownLoop.enabled === true
        && shownLoop.startSec !== null && shownLoop.startSec !== undefined
        && shownLoop.endSec !== null && shownLoop.endSec !== undefined && shownLoop.endSec > shownLoop.startSec

    component Lane: Item {
        id: lane
        property QtObject peaks: null
        property real startSec: 0
        property real durationSec: 0
        property bool take: false
        property bool dim: false
        width: view.width
        height: view.laneH
        opacity: dim ? 0.32 : 1
        readonly property var clip: Timeline.clipSpan(startSec, durationSec, peaks ? peaks.durationSec : 0,
                                                      view.s, view.e, view.width)
        Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: Theme.colors.bg }
        Item {
            visible: lane.clip.visible
            x: lane.clip.x
            width: lane.clip.width
            height: parent.height
            clip: true
            Rectangle {
                anchors.fill: parent
                radius: Theme.radius.sm
                color: lane.take ? Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.12)
                                 : Theme.colors.surface
            }
            Rectangle {
                width: parent.width
                height: 2
                color: lane.take ? Theme.colors.accent : Theme.colors.textDim
            }
            WaveShape {
                anchors.fill: parent
                peaks: lane.peaks
                fromSec: lane.clip.peaksFromSec
                toSec: lane.clip.peaksToSec
                inset: 4
                envelopeColor: lane.take ? Theme.colors.accent : Theme.colors.textDim
                coreColor: Qt.rgba(1, 1, 1, lane.take ? 0.20 : 0.14)
            }
        }
    }

    Lane {
        objectName: "view:multitrack-backing"
        y: view.backingTop
        peaks: view.backingPeaks
        startSec: 0
        durationSec: view.backingDurationSec
        dim: view.backingDim
    }
    Lane {
        objectName: "view:multitrack-take"
        y: view.takeTop
        peaks: view.takePeaks
        startSec: view.takeOffsetSec
        durationSec: view.takeDurationSec
        take: true
        dim: view.takeDim
    }
    // The ruler band's ticks and labels, with their faint grid lines through both lanes.
    RulerPaint {
        objectName: "view:multitrack-ruler"
        anchors.fill: parent
        band: true
        gridTop: Timeline.rulerH
        viewStartSec: view.s
        viewEndSec: view.e
        markColor: Theme.colors.textDim
        labelColor: Theme.colors.textDim
        gridColor: Qt.rgba(1, 1, 1, 0.05)
        fontFamily: Theme.font.tnum
    }

    Item {
        id: loopLayer
        visible: view.loopShown
        y: view.backingTop
        width: view.width
        height: view.height - view.backingTop
        readonly property real x1: view.loopShown ? view.xOf(view.shownLoop.startSec) : 0
        readonly property real x2: view.loopShown ? view.xOf(view.shownLoop.endSec) : 0
        Rectangle {
            objectName: "view:multitrack-loop"
            x: Math.max(0, loopLayer.x1)
            width: Math.max(0, Math.min(view.width, loopLayer.x2) - x)
            height: parent.height
            color: Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.10)
        }
        Repeater {
            model: [loopLayer.x1, loopLayer.x2]
            delegate: Item {
                required property real modelData
                visible: modelData >= 0 && modelData <= view.width
                x: modelData
                height: loopLayer.height
                Rectangle { x: -0.75; width: 1.5; height: parent.height; color: Theme.colors.accent }
                Rectangle {
                    x: -5; width: 10
                    height: Math.min(30, view.laneH - 8)
                    y: (parent.height - height) / 2
                    radius: 3
                    color: Theme.colors.accent
                }
            }
        }
    }
    Item {
        objectName: "view:multitrack-playhead"
        readonly property real at: view.xOf(Math.max(0, Math.min(view.totalSec, view.positionSec)))
        visible: at >= 0 && at <= view.width
        x: at
        readonly property color tint: view.recording ? Theme.colors.bad : Theme.colors.text
        Rectangle { x: -0.75; y: 2; width: 1.5; height: view.height - 2; color: parent.tint }
        Rectangle { x: -3; y: 2; width: 6; height: 5; radius: 1; color: parent.tint }
    }

    TimelineGestures {
        id: gestures
        width: view.width
        viewStartSec: view.s
        viewEndSec: view.e
        totalSec: view.totalSec
        positionSec: view.positionSec
        loop: view.loop
        scrubBandHeight: Timeline.scrubBandH
        onSeek: (sec) => view.seek(sec)
        onSetLoopRequested: (a, b) => view.setLoop(a, b)
        onClearLoopRequested: view.clearLoop()
        onPanView: (fraction) => view.panView(fraction)
        onDragActive: (active) => view.dragActive(active)
    }
    MouseArea {
        objectName: "tap:multitrack"
        anchors.fill: parent
        // A pinch of the zoom wrapper may take the touch over: the gesture then ends unreported.
        onPressed: (mouse) => gestures.press(mouse.x, mouse.y)
        onPositionChanged: (mouse) => gestures.move(mouse.x, 1)
        onReleased: (mouse) => gestures.release(mouse.x)
        onCanceled: gestures.cancel()
    }
}
