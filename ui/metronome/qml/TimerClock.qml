// The practice timer's clock: minute and second wheels with Start and Set while idle; a ring of
// the time left with Cancel and Pause or Resume while it runs.
import QtQuick
import QtQuick.Shapes
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: clock
    property int m: 0
    property int s: 0
    property bool active: false
    property bool paused: false
    property bool armed: false
    property int remaining: 0
    property int total: 0
    property bool compact: false
    signal setUnit(string unit, int value)
    signal start()
    signal arm()
    signal pause()
    signal resume()
    signal cancel()

    readonly property bool empty: 60 * m + s === 0
    readonly property real ring: compact ? 158 : 220
    function two(n) { return (n < 10 ? "0" : "") + n }

    objectName: "view:timer-clock"
    implicitWidth: 320
    implicitHeight: active ? ring + 16 + 48 : compact ? Math.max(wheels.height, idleButtons.height) : wheels.height + 16 + idleButtons.height

    // ---- Idle: wheels and buttons.
    Row {
        id: wheels
        visible: !clock.active
        x: clock.compact ? (clock.width / 2 - width) / 2 : (clock.width - width) / 2
        spacing: 16
        Repeater {
            model: [{ unit: "m", caption: "min" }, { unit: "s", caption: "sec" }]
            Column {
                required property var modelData
                LoopWheel {
                    objectName: "wheel:timer-" + modelData.unit
                    width: 96
                    boxHeight: 132
                    count: 60
                    value: modelData.unit === "m" ? clock.m : clock.s
                    label: clock.two
                    accessibilityLabel: modelData.caption
                    onChange: (row) => clock.setUnit(modelData.unit, row)
                }
                SheetMicro { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.caption; font.capitalization: Font.MixedCase }
            }
        }
    }
    Column {
        id: idleButtons
        visible: !clock.active
        x: clock.compact ? clock.width / 2 + 8 : 0
        y: clock.compact ? (clock.height - height) / 2 : wheels.height + 16
        width: clock.compact ? clock.width / 2 - 8 : clock.width
        spacing: 10
        Row {
            width: parent.width
            spacing: 10
            PrimaryButton {
                width: (parent.width - 10) / 2
                label: "Start"
                filled: true
                disabled: clock.empty
                onPress: if (!clock.empty) clock.start()
            }
            PrimaryButton {
                width: (parent.width - 10) / 2
                label: clock.armed ? "Set \u2713" : "Set"
                accessibilityLabel: "Set"
                filled: clock.armed
                disabled: clock.empty
                onPress: if (!clock.empty) clock.arm()
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: clock.armed ? "Timer starts with the metronome" : "Set to start with the metronome"
            color: Theme.colors.textDim
            font.pixelSize: 12
        }
    }

    // ---- Running: the ring and its buttons.
    Item {
        id: dial
        visible: clock.active
        anchors.horizontalCenter: parent.horizontalCenter
        width: clock.ring; height: clock.ring
        readonly property real r: width / 2 - 10
        readonly property real sweep: SheetRules.arcDegrees(clock.remaining, clock.total)
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.colors.surfaceAlt
                strokeWidth: 6
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: dial.width / 2; centerY: dial.height / 2; radiusX: dial.r; radiusY: dial.r; startAngle: 0; sweepAngle: 360 }
            }
            ShapePath {
                strokeColor: Theme.colors.primary
                strokeWidth: 6
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: dial.width / 2; centerY: dial.height / 2; radiusX: dial.r; radiusY: dial.r; startAngle: -90; sweepAngle: dial.sweep }
            }
        }
        Text {
            objectName: "label:timer-remaining"
            anchors.centerIn: parent
            text: Console.clockText(clock.remaining)
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.xxl
            font.weight: Font.Light
        }
    }
    Row {
        visible: clock.active
        anchors.horizontalCenter: parent.horizontalCenter
        y: clock.ring + 16
        spacing: 10
        PrimaryButton { label: "Cancel"; onPress: clock.cancel() }
        PrimaryButton {
            label: clock.paused ? "Resume" : "Pause"
            filled: true
            onPress: clock.paused ? clock.resume() : clock.pause()
        }
    }
}
