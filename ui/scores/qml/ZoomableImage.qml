// A picture of a score fitted to the view: pinch (1 to 6), pan while zoomed, double tap to 2.5 and
// back, Ctrl + wheel; `reset()` returns to scale 1 and the centre.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: view
    property string uri: ""
    property real scale: 1
    property real offsetX: 0
    property real offsetY: 0
    readonly property real maxX: Math.max(0, (width * scale - width) / 2)
    readonly property real maxY: Math.max(0, (height * scale - height) / 2)

    objectName: "view:zoomable-image"
    color: Theme.colors.surface
    clip: true

    function clampOffsets() {
        offsetX = Math.max(-maxX, Math.min(maxX, offsetX))
        offsetY = Math.max(-maxY, Math.min(maxY, offsetY))
    }
    function reset() { scale = 1; offsetX = 0; offsetY = 0 }
    onWidthChanged: clampOffsets()
    onHeightChanged: clampOffsets()
    onUriChanged: reset()

    Behavior on offsetX { enabled: !pinch.active && !drag.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    Behavior on offsetY { enabled: !pinch.active && !drag.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    Image {
        id: picture
        objectName: "image:score"
        width: view.width
        height: view.height
        x: view.offsetX
        y: view.offsetY
        scale: view.scale
        source: view.uri
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        smooth: true
        mipmap: true
    }
    Text {
        objectName: "text:image-missing"
        visible: picture.status === Image.Error || view.uri === ""
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "This file is missing or could not be opened."
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.md
    }

    PinchHandler {
        id: pinch
        target: null
        property real startScale: 1
        onActiveChanged: {
            if (active) { startScale = view.scale; return }
            if (view.scale <= 1) { view.scale = 1; view.offsetX = 0; view.offsetY = 0 }
        }
        onActiveScaleChanged: if (active) { view.scale = Math.max(1, Math.min(6, startScale * activeScale)); view.clampOffsets() }
    }
    DragHandler {
        id: drag
        target: null
        enabled: view.scale > 1
        property real fromX: 0
        property real fromY: 0
        onActiveChanged: if (active) { fromX = view.offsetX; fromY = view.offsetY }
        onTranslationChanged: if (active) {
            view.offsetX = fromX + translation.x
            view.offsetY = fromY + translation.y
            view.clampOffsets()
        }
    }
    TapHandler {
        onDoubleTapped: {
            if (view.scale <= 1) view.scale = 2.5
            else view.scale = 1
            view.offsetX = 0
            view.offsetY = 0
        }
    }
    WheelHandler {
        acceptedModifiers: Qt.ControlModifier | Qt.MetaModifier
        target: null
        onWheel: (event) => {
            const delta = -event.angleDelta.y / 8
            view.scale = Math.max(1, Math.min(6, view.scale * (1 - 0.01 * delta)))
            if (view.scale <= 1) { view.offsetX = 0; view.offsetY = 0 }
            view.clampOffsets()
            event.accepted = true
        }
    }
}
