// The week against the goal: a ring with the value in its middle and a label below.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

Item {
    id: root
    property real progress: 0
    property string value: ""
    property string label: ""
    property real size: 84
    implicitWidth: size
    implicitHeight: size + caption.implicitHeight + 4

    RingItem {
        id: ring
        width: root.size
        height: root.size
        inset: 4
        stroke: 4
        progress: root.progress
        minSweepDeg: 0.001
        color: Theme.colors.primary
        trackColor: Theme.colors.surfaceAlt
    }
    Text {
        anchors.centerIn: ring
        width: root.size - 20
        horizontalAlignment: Text.AlignHCenter
        text: root.value
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(Theme.font.size.md * 0.6)
        font.pixelSize: Theme.font.size.md
        font.weight: Font.Bold
        color: root.progress >= 1 ? Theme.colors.primary : Theme.colors.text
    }
    Text {
        id: caption
        anchors.top: ring.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: ring.horizontalCenter
        text: root.label.toUpperCase()
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
        font.letterSpacing: 0.8
    }
}
