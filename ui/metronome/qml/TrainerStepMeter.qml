// Where a step trainer stands in its cycle: "Bar" with the position over the bar count, and a bar
// of at most 32 segments. Follows the engine's heard beats while the metronome runs.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: meter
    property QtObject transport: null
    property bool compact: false
    // The row the compact meter is centred in.
    property real rowWidth: 300
    property int barsPlayed: -1
    property bool countingIn: false
    readonly property var trainer: transport ? transport.metronome.trainer : ({ mode: "off", everyBars: 4 })
    readonly property bool running: transport !== null && transport.running
    readonly property var state: SheetRules.stepMeter(trainer.everyBars, barsPlayed, countingIn)

    objectName: "view:trainer-step-meter"
    visible: trainer.mode === "step"
    implicitWidth: compact ? SheetRules.compactMeterWidth(rowWidth) : 300
    implicitHeight: compact ? 36 : head.height + 6 + 10

    onRunningChanged: if (!running) { barsPlayed = -1; countingIn = false }
    BeatFeed {
        active: meter.running && meter.visible
        onBeat: (e) => {
            if (e.isSubdivision) return
            meter.countingIn = e.isCountIn
            if (typeof e.trainerBars === "number") meter.barsPlayed = e.trainerBars
        }
    }

    Item {
        id: head
        width: parent.width
        height: Math.max(label.implicitHeight, value.implicitHeight)
        y: meter.compact ? (meter.height - height - 6 - 10) / 2 : 0
        SheetMicro { id: label; text: "Bar" }
        Text {
            id: value
            objectName: "label:step-meter"
            anchors.right: parent.right
            text: meter.state.value
            color: meter.countingIn ? Theme.colors.textDim : Theme.colors.primary
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
    Row {
        id: bar
        y: head.y + head.height + 6
        width: parent.width
        height: 10
        spacing: 1
        Repeater {
            model: meter.state.segments
            Rectangle {
                required property int index
                width: (bar.width - (meter.state.segments - 1)) / meter.state.segments
                height: 10
                radius: 1.5
                color: index < meter.state.filled ? Theme.colors.primary : Qt.rgba(1, 1, 1, 0.05)
            }
        }
    }
}
