// The small activity spinner of a busy button: an arc turning once a second.
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property color color: "white"
    property bool running: true
    width: 18
    height: 18
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: 9; centerY: 9; radiusX: 7.5; radiusY: 7.5; startAngle: 0; sweepAngle: 270 }
        }
    }
    RotationAnimator on rotation {
        running: root.running && root.visible
        from: 0; to: 360; duration: 1000; loops: Animation.Infinite
    }
}
