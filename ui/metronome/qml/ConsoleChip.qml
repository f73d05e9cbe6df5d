// One console chip: the time signature, the subdivision, the tempo trainer or the practice timer,
// showing its state and opening its sheet. "console" chips are pill buttons; "pillrow" and
// "panel" chips are bare cells that their capsule places.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: chip
    property string kind: "ts"
    property string variant: "pillrow"
    property real scale_: 1
    property QtObject transport: null
    property QtObject timer: null
    property bool tourAnchors: variant !== "pillrow"
    property var tb: (id) => id
    signal openSheet(string id)
    signal openTimeSig()

    readonly property var rec: transport ? transport.metronome : ({ beatsPerBar: 4, denominator: 4, subdivision: 1, trainer: { mode: "off" } })
    readonly property var glyphs: Console.chipGlyphs(variant, scale_)
    readonly property bool timerArmed: timer !== null && timer.armed
    readonly property bool timerActive: timer !== null && timer.active
    readonly property string timeShown: kind !== "timer" ? ""
        : timerActive ? Console.clockText(timer.remaining)
        : variant !== "console" && timerArmed ? Console.clockText(timer.total) : ""
    readonly property bool highlighted: kind === "ts" ? !(rec.beatsPerBar === 4 && rec.denominator === 4)
        : kind === "sub" ? rec.subdivision !== 1
        : kind === "accel" ? rec.trainer !== undefined && rec.trainer.mode !== "off"
        : timerArmed || timerActive
    readonly property var figure: Console.subFigure(rec.subdivision, rec.denominator, glyphs.sub)
    readonly property color ink: highlighted ? Theme.colors.primary : Theme.colors.text
    readonly property string label: ({ ts: "Time signature", sub: "Subdivision", accel: "Tempo trainer", timer: "Timer" })[kind]
    readonly property string anchorName: ({ ts: "pillTs", sub: "pillSub", accel: "pillAccel", timer: "pillTimer" })[kind]

    objectName: tb(kind === "ts" ? Kit.id("tap", label) : "tap:chip-" + ({ sub: "subdivision", accel: "accelerator", timer: "timer" })[kind])
    Accessible.role: Accessible.Button
    Accessible.name: label
    Tour.anchor: tourAnchors ? anchorName : ""
    Tour.anchorEnabled: tourAnchors
    implicitWidth: variant === "console" ? (kind === "timer" ? timerWidth : 80) : Math.max(content.width, 20)
    implicitHeight: variant === "console" ? 34 : Math.max(content.height, 20)
    opacity: area.pressed ? 0.6 : 1

    property real timerWidth: Console.timerChipWidth(timerActive ? Console.clockText(timer.remaining) : "")
    Behavior on timerWidth { SpringAnimation { spring: 3.5; damping: 0.4; mass: 0.7 } }

    function activate() {
        if (!Console.tourAllowsAction()) return
        if (kind === "ts") { openTimeSig(); return }
        if (kind === "accel" && transport && !transport.running)
            transport.setMetronome({ trainer: { startBpm: Math.round(transport.bpm) } })
        openSheet(({ sub: "subdivision", accel: "accelerator", timer: "timer" })[kind])
    }

    Rectangle {
        visible: chip.variant === "console"
        anchors.fill: parent
        radius: height / 2
        color: Theme.colors.surfaceAlt
        border.width: Theme.hairline
        border.color: chip.highlighted ? Theme.colors.primary : Theme.colors.border
    }
    // The pulse of a highlighted chip.
    GlassSurface {
        id: pulse
        visible: chip.highlighted
        anchors.centerIn: content
        width: content.width
        height: content.height
        radius: height / 2
        shadows: [{ x: 0, y: 0, blur: 6, spread: 0, color: Qt.rgba(0.886, 0.639, 0.235, 0.55) }]
        // 0.7 to 1 and back in 2 s, sine in and out, while the chip is in sight in the active window.
        // Stepped twelve times a second rather than every display frame: a glow this slow looks
        // the same, and each frame redraws the window, which costs the audio thread under software
        // rendering.
        property real phase: 0
        opacity: 0.85 - 0.15 * Math.cos(phase)
        Timer {
            interval: 83
            repeat: true
            running: chip.highlighted && chip.visible && Qt.application.state === Qt.ApplicationActive
            onTriggered: pulse.phase = (pulse.phase + Math.PI * interval / 1000) % (2 * Math.PI)
            onRunningChanged: if (!running) pulse.phase = 0
        }
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Text {
            visible: chip.kind === "ts"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.rec.beatsPerBar + "/" + chip.rec.denominator
            color: chip.ink
            font.pixelSize: chip.glyphs.timeSig
            font.weight: Font.Bold
        }
        Beamed {
            visible: chip.kind === "sub"
            anchors.verticalCenter: parent.verticalCenter
            count: chip.figure.count
            beams: chip.figure.beams
            tuplet: chip.figure.tuplet
            size: chip.glyphs.sub
            color: chip.ink
            scale: chip.glyphs.subMaxWidth !== undefined && implicitWidth > chip.glyphs.subMaxWidth ? chip.glyphs.subMaxWidth / implicitWidth : 1
        }
        Icon {
            visible: chip.kind === "accel" || chip.kind === "timer"
            anchors.verticalCenter: parent.verticalCenter
            name: chip.kind === "accel" ? "accelerator" : "timer"
            size: chip.kind === "accel" ? chip.glyphs.trainer : chip.glyphs.timer
            color: chip.ink
        }
        Text {
            visible: chip.timeShown !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: chip.timeShown
            color: chip.ink
            font.pixelSize: chip.variant === "console" ? 14 : Math.round(12 * chip.scale_)
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: chip.variant === "console" ? 0 : -4
        onClicked: chip.activate()
    }
}
