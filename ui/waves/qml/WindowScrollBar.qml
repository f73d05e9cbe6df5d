// The scroll bar under a waveform: the thumb spans the window its host shows. A press near an edge
// of the thumb drags that edge, elsewhere on the thumb the whole window; a press beside the thumb
// first centres the window there. It keeps no window: it reports the one asked for.
import QtQuick
import Tarvello.Kit
import Tarvello.Waves

Item {
    id: bar
    property real durationSec: 0
    property real viewStartSec: 0
    property real viewEndSec: durationSec
    property string testId: "drag:wave-scroll"
    signal setWindow(real startSec, real endSec)
    signal dragActive(bool active)

    objectName: "view:wave-scroll"
    implicitWidth: 600
    implicitHeight: Timeline.scrollBarH

    readonly property var thumb: Timeline.scrollThumb(viewStartSec, viewEndSec, durationSec, width)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.colors.surfaceAlt
    }
    Rectangle {
        objectName: "view:wave-scroll-thumb"
        x: bar.thumb.x
        width: bar.thumb.width
        height: parent.height
        radius: height / 2
        color: area.pressed ? Theme.colors.primary : Theme.colors.textDim
        opacity: area.pressed ? 0.9 : 0.6
    }
    MouseArea {
        id: area
        objectName: bar.testId
        anchors.fill: parent
        property var grip: null
        property real fromX: 0
        onPressed: (m) => {
            grip = Timeline.scrollPress(m.x, bar.viewStartSec, bar.viewEndSec, bar.durationSec, bar.width)
            fromX = m.x
            bar.dragActive(true)
            if (grip.startSec !== bar.viewStartSec || grip.endSec !== bar.viewEndSec)
                bar.setWindow(grip.startSec, grip.endSec)
        }
        onPositionChanged: (m) => {
            if (!grip) return
            const w = Timeline.scrollDrag(grip.grab, grip.startSec, grip.endSec, m.x - fromX, bar.durationSec, bar.width)
            bar.setWindow(w.startSec, w.endSec)
        }
        onReleased: { grip = null; bar.dragActive(false) }
        onCanceled: { grip = null; bar.dragActive(false) }
    }
}
