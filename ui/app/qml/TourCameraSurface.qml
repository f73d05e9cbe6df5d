// The screen area beside the sidebar: moves and zooms as the guided tour points its camera, and
// tells the tour where it lies in the window.
import QtQuick

Item {
    id: surface
    property QtObject tour: null
    default property alias content: moved.data
    clip: true

    function reportFrame() {
        if (!tour || width <= 0 || height <= 0) return
        const p = mapToItem(null, 0, 0)
        tour.setCamFrame(Qt.rect(p.x, p.y, width, height))
    }
    onWidthChanged: reportFrame()
    onHeightChanged: reportFrame()
    onXChanged: reportFrame()
    Component.onCompleted: reportFrame()

    Item {
        id: moved
        width: surface.width
        height: surface.height
        transform: [
            Scale {
                origin.x: surface.width / 2
                origin.y: surface.height / 2
                xScale: surface.tour ? surface.tour.cameraScale : 1
                yScale: xScale
                Behavior on xScale { NumberAnimation { duration: surface.tour ? surface.tour.cameraDurationMs : 0; easing.type: Easing.InOutCubic } }
            },
            Translate {
                x: surface.tour ? surface.tour.cameraX : 0
                y: surface.tour ? surface.tour.cameraY : 0
                Behavior on x { NumberAnimation { duration: surface.tour ? surface.tour.cameraDurationMs : 0; easing.type: Easing.InOutCubic } }
                Behavior on y { NumberAnimation { duration: surface.tour ? surface.tour.cameraDurationMs : 0; easing.type: Easing.InOutCubic } }
            }
        ]
    }
}
