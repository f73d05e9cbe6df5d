// The scroll indicator of a vertical Flickable: a thin thumb along its right edge, shown whenever
// the content is taller than the view, so content clipped at the foot reads as more to come. The
// thumb drags like a scroll bar; the rest of the edge leaves presses to the content.
//
//   Flickable { id: page; ... }
//   ScrollIndicator { flickable: page }
import QtQuick
import Tarvello.Kit

Item {
    id: bar
    property Flickable flickable: null
    readonly property bool needed: flickable !== null && flickable.height > 0 && flickable.contentHeight > flickable.height + 1
    readonly property real ratio: needed ? Math.min(1, flickable.height / flickable.contentHeight) : 1
    readonly property real travel: needed ? flickable.contentHeight - flickable.height : 0

    objectName: "view:scroll-indicator"
    // A child of the view itself, not of its content, so it stays in place while the content moves.
    parent: flickable
    visible: needed
    z: 10
    x: flickable ? flickable.width - width : 0
    y: 2
    width: 8
    height: flickable ? flickable.height - 4 : 0

    Rectangle {
        id: thumb
        objectName: "view:scroll-thumb"
        readonly property real span: bar.height - height
        readonly property real share: bar.travel > 0 ? Math.max(0, Math.min(1, (bar.flickable.contentY - bar.flickable.originY) / bar.travel)) : 0
        anchors.right: parent.right
        anchors.rightMargin: 2
        width: grip.pressed || grip.containsMouse ? 6 : 4
        height: Math.max(24, bar.ratio * bar.height)
        y: share * span
        radius: width / 2
        color: Theme.colors.textDim
        opacity: grip.pressed || grip.containsMouse || (bar.flickable && bar.flickable.moving) ? 0.85 : 0.45

        MouseArea {
            id: grip
            objectName: "view:scroll-grip"
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            preventStealing: true
            property real fromY: 0
            property real fromThumb: 0
            onPressed: (m) => { fromY = mapToItem(bar, m.x, m.y).y; fromThumb = thumb.y }
            onPositionChanged: (m) => {
                if (!pressed || thumb.span <= 0) return
                const top = fromThumb + mapToItem(bar, m.x, m.y).y - fromY
                const share = Math.max(0, Math.min(1, top / thumb.span))
                bar.flickable.contentY = bar.flickable.originY + share * bar.travel
            }
        }
    }
}
