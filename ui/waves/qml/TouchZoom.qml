// Wraps a timeline view: a two-finger pinch reports the scale since its last update with the focus
// as a fraction of the width, a two-finger pan reports each horizontal step as a fraction of the
// width (dragging the content right scrolls the view left); Ctrl with the wheel zooms and a
// horizontal wheel scrolls. One finger passes through to the view.
import QtQuick

Item {
    id: wrap
    default property alias content: holder.data
    signal zoom(real scale, real focus)
    signal scroll(real fraction)
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }

    PinchHandler {
        id: pinch
        target: null
        minimumPointCount: 2
        maximumPointCount: 2
        property real lastScale: 1
        property real lastX: 0
        onActiveChanged: {
            lastScale = activeScale
            lastX = centroid.position.x
        }
        onActiveScaleChanged: {
            if (!active || lastScale <= 0) return
            const relative = activeScale / lastScale
            lastScale = activeScale
            if (relative !== 1 && wrap.width > 0)
                wrap.zoom(relative, Math.max(0, Math.min(1, centroid.position.x / wrap.width)))
        }
        onCentroidChanged: {
            if (!active || wrap.width <= 0) return
            const step = centroid.position.x - lastX
            lastX = centroid.position.x
            if (step !== 0) wrap.scroll(-step / wrap.width)
        }
    }
    WheelHandler {
        acceptedModifiers: Qt.ControlModifier
        target: null
        onWheel: (event) => {
            if (wrap.width <= 0 || event.angleDelta.y === 0) return
            wrap.zoom(Math.pow(1.0015, event.angleDelta.y), Math.max(0, Math.min(1, event.x / wrap.width)))
        }
    }
    WheelHandler {
        acceptedModifiers: Qt.NoModifier
        orientation: Qt.Horizontal
        target: null
        onWheel: (event) => {
            if (wrap.width <= 0 || event.angleDelta.x === 0) return
            wrap.scroll(-event.angleDelta.x / 120 * 0.1)
        }
    }
}
