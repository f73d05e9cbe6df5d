// The tempo dial: a 270° ring dragged round to set the tempo, with the start/stop button in its
// middle. The gesture and its rules live in DialGesture; the host writes each committed tempo into
// the transport store and passes live values to the tempo wheel.
import QtQuick
import QtQuick.Shapes
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: dial
    property real bpm: 120
    property bool running: false
    property real size: 260
    property real max: 280
    property bool glow: false
    property bool haptics: false
    property string tbId: "tap:metronome-play"
    // The tour points at the home's dial; other copies leave it none.
    property string tourAnchor: "dial"
    readonly property alias gesture: gesture
    // Each committed tempo, the unrounded tempo of every move, and the start and end of a drag.
    signal change(int bpm)
    signal live(real bpm)
    signal spin(bool on)
    signal toggle()

    width: size
    height: size
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    DialGesture {
        id: gesture
        size: dial.size
        max: dial.max
        bpm: dial.bpm
        haptics: dial.haptics
        onCommitted: (v) => dial.change(v)
        onLive: (v) => dial.live(v)
        onSpin: (on) => dial.spin(on)
        onToggled: dial.toggle()
    }

    readonly property real ringRadius: size / 2 - 14
    readonly property real strokeWidth: glow ? 7 : 5
    property real shownProgress: gesture.progress
    Behavior on shownProgress {
        enabled: !gesture.spinning
        NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
    }

    Shape {
        id: ring
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(0.886, 0.639, 0.235, dial.glow && gesture.spinning ? 0.12 : 0)
            strokeWidth: dial.strokeWidth + 18
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: dial.size / 2; centerY: dial.size / 2; radiusX: dial.ringRadius; radiusY: dial.ringRadius; startAngle: 135; sweepAngle: 270 * dial.shownProgress }
        }
        ShapePath {
            strokeColor: Qt.rgba(0.886, 0.639, 0.235, dial.glow && gesture.spinning ? 0.2 : 0)
            strokeWidth: dial.strokeWidth + 8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: dial.size / 2; centerY: dial.size / 2; radiusX: dial.ringRadius; radiusY: dial.ringRadius; startAngle: 135; sweepAngle: 270 * dial.shownProgress }
        }
        ShapePath {
            strokeColor: Theme.colors.surfaceAlt
            strokeWidth: dial.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: dial.size / 2; centerY: dial.size / 2; radiusX: dial.ringRadius; radiusY: dial.ringRadius; startAngle: 135; sweepAngle: 270 }
        }
        ShapePath {
            strokeColor: Theme.colors.primary
            strokeWidth: dial.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: dial.size / 2; centerY: dial.size / 2; radiusX: dial.ringRadius; radiusY: dial.ringRadius; startAngle: 135; sweepAngle: 270 * dial.shownProgress }
        }
    }
    Rectangle {
        id: knob
        objectName: "view:dial-knob"
        readonly property real angle: (135 + 270 * dial.shownProgress) * Math.PI / 180
        readonly property real radius_: dial.glow ? 9 : 8
        width: 2 * radius_
        height: width
        radius: radius_
        color: Theme.colors.primary
        x: dial.size / 2 + dial.ringRadius * Math.cos(angle) - radius_
        y: dial.size / 2 + dial.ringRadius * Math.sin(angle) - radius_
    }

    Rectangle {
        id: centre
        objectName: dial.tbId
        Accessible.role: Accessible.Button
        Accessible.name: dial.running ? "Stop" : "Start"
        anchors.centerIn: parent
        width: 0.5 * dial.size
        height: width
        radius: width / 2
        color: Theme.colors.surface
        border.width: 1
        border.color: dial.running ? Theme.colors.bad : Theme.colors.primary
        opacity: gesture.pressedLook ? 0.6 : 1
        Column {
            anchors.centerIn: parent
            spacing: 2
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: dial.running ? "stop" : "play"
                size: Console.dialIconSize(dial.size)
                width: size
                height: size
                color: centre.border.color
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: dial.running ? "STOP" : "START"
                color: Theme.colors.textDim
                font.weight: Font.DemiBold
                font.pixelSize: Console.dialLabelSize(dial.size, Theme.font.size.md)
                font.letterSpacing: Console.dialLabelSpacing(dial.size, Theme.font.size.md)
                maximumLineCount: 1
            }
        }
    }

    // The dial claims a press only by its hit test; once it holds one it keeps it.
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => { mouse.accepted = gesture.press(mouse.x, mouse.y) }
        onPositionChanged: (mouse) => gesture.move(mouse.x, mouse.y)
        onReleased: gesture.release()
        onCanceled: gesture.cancel()
    }
}
