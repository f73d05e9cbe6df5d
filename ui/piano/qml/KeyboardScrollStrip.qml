// The scroll bar under the keyboard: a thumb for the visible keys; touching or dragging anywhere
// moves the first key there.
import QtQuick
import Tarvello.Kit

Item {
    id: root
    property int total: 43
    property int nVisible: 7
    property real start: 0
    property real maxStart: 0
    signal change(real start)

    objectName: "view:keyboard-scroll"
    implicitHeight: 20
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.colors.surfaceAlt
        border.color: Theme.colors.border
        border.width: Theme.hairline
    }
    Rectangle {
        readonly property real w: Math.max(28, root.nVisible / root.total * root.width)
        width: w
        height: parent.height - 4
        y: 2
        x: Math.max(0, Math.min(root.width - w, root.start / root.total * root.width))
        radius: height / 2
        color: Theme.colors.primaryDim
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        function moveTo(x) {
            const s = x / root.width * root.total - root.nVisible / 2
            root.change(Math.max(0, Math.min(root.maxStart, s)))
        }
        onPressed: (e) => moveTo(e.x)
        onPositionChanged: (e) => moveTo(e.x)
    }
}
