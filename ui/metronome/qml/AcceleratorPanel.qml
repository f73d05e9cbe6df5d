// The sheet's "accelerator" panel: the tempo trainer's switch, its step or ramp settings, the
// starting and target tempo with their range slider, one way or loop, the bell and the count-in.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome
import "TrainerWrites.js" as TrainerWrites

SheetPanel {
    id: panel
    property QtObject transport: null
    property QtObject timer: null
    signal accelPad(string field)

    readonly property var trainer: transport ? transport.metronome.trainer
                                             : ({ mode: "off", stepBpm: 5, everyBars: 4, startBpm: 80, rampTargetBpm: 160, rampSeconds: 120, loop: false, bell: false })
    readonly property bool off: trainer.mode === "off"
    readonly property string lastMode: timer ? timer.lastAccelMode : "step"
    readonly property string shownMode: off ? lastMode : trainer.mode
    function two(n) { return (n < 10 ? "0" : "") + n }
    // Each press reads the store's trainer as it is now, so a held button counts on from there.
    function step(field, direction) {
        const now = panel.transport.metronome.trainer[field]
        const next = SheetRules.accelStepped(field, now, direction)
        if (field === "startBpm") TrainerWrites.start(panel.transport, next)
        else TrainerWrites.trainer(panel.transport, ({ [field]: next }))
    }

    objectName: "view:sheet-accelerator"
    title: "Accelerator"
    divider: true
    muted: off
    headerRight: [
        Toggle {
            objectName: "tap:accel-toggle"
            accessibilityLabel: "Accelerator"
            value: !panel.off
            onValueChange: (v) => TrainerWrites.trainer(panel.transport, ({ mode: v ? panel.lastMode : "off" }))
        }
    ]
    firstGroup: [
        TrainerStepMeter {
            width: panel.colWidth
            transport: panel.transport
        },
        Segmented {
            width: panel.colWidth
            options: [{ label: "Step", value: "step" }, { label: "Ramp", value: "ramp" }]
            value: panel.shownMode
            accent: true
            onChange: (v) => {
                if (panel.timer) panel.timer.lastAccelMode = v
                TrainerWrites.trainer(panel.transport, ({ mode: v }))
            }
        },
        AccelStepper {
            visible: panel.shownMode === "step"
            width: panel.colWidth
            label: "Increment"
            value: String(Math.round(panel.trainer.stepBpm))
            unit: "BPM"
            valuePressable: true
            onDec: panel.step("stepBpm", -1)
            onInc: panel.step("stepBpm", 1)
            onPressValue: panel.accelPad("stepBpm")
        },
        AccelStepper {
            visible: panel.shownMode === "step"
            width: panel.colWidth
            label: "Every"
            value: String(Math.round(panel.trainer.everyBars))
            unit: "BARS"
            valuePressable: true
            onDec: panel.step("everyBars", -1)
            onInc: panel.step("everyBars", 1)
            onPressValue: panel.accelPad("everyBars")
        },
        Row {
            visible: panel.shownMode === "ramp"
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            spacing: 16
            Column {
                LoopWheel {
                    objectName: "wheel:ramp-min"
                    width: 96
                    boxHeight: 132
                    count: 61
                    value: SheetRules.rampMinutes(panel.trainer.rampSeconds)
                    label: panel.two
                    accessibilityLabel: "Ramp minutes"
                    onChange: (m) => TrainerWrites.trainer(panel.transport, ({ rampSeconds: SheetRules.rampWithMinutes(panel.transport.metronome.trainer.rampSeconds, m) }))
                }
                SheetMicro { anchors.horizontalCenter: parent.horizontalCenter; text: "min"; font.capitalization: Font.MixedCase }
            }
            Column {
                LoopWheel {
                    objectName: "wheel:ramp-sec"
                    width: 96
                    boxHeight: 132
                    count: 60
                    value: SheetRules.rampSeconds(panel.trainer.rampSeconds)
                    label: panel.two
                    accessibilityLabel: "Ramp seconds"
                    onChange: (s) => TrainerWrites.trainer(panel.transport, ({ rampSeconds: SheetRules.rampWithSeconds(panel.transport.metronome.trainer.rampSeconds, s) }))
                }
                SheetMicro { anchors.horizontalCenter: parent.horizontalCenter; text: "sec"; font.capitalization: Font.MixedCase }
            }
        }
    ]
    secondGroup: [
        AccelStepper {
            width: panel.colWidth
            label: "Starting BPM"
            labelColor: Theme.colors.primary
            value: String(Math.round(panel.trainer.startBpm))
            valuePressable: true
            onDec: panel.step("startBpm", -1)
            onInc: panel.step("startBpm", 1)
            onPressValue: panel.accelPad("startBpm")
        },
        AccelStepper {
            width: panel.colWidth
            label: "Target"
            labelColor: Theme.colors.bad
            value: String(Math.round(panel.trainer.rampTargetBpm))
            valuePressable: true
            onDec: panel.step("rampTargetBpm", -1)
            onInc: panel.step("rampTargetBpm", 1)
            onPressValue: panel.accelPad("rampTargetBpm")
        },
        RangeSlider {
            width: panel.colWidth
            accessibilityLabel: "Tempo range"
            min: 30; max: 300; step: 5
            a: panel.trainer.startBpm
            b: panel.trainer.rampTargetBpm
            colorA: Theme.colors.primary
            colorB: Theme.colors.bad
            onChangeA: (v) => TrainerWrites.start(panel.transport, SheetRules.clampBpm(v))
            onChangeB: (v) => TrainerWrites.trainer(panel.transport, ({ rampTargetBpm: SheetRules.clampBpm(v) }))
        },
        Segmented {
            width: panel.colWidth
            options: [{ label: "One Way", value: false, icon: "arrowR" }, { label: "Loop", value: true, icon: "oscillate" }]
            value: panel.trainer.loop
            onChange: (v) => TrainerWrites.trainer(panel.transport, ({ loop: v }))
        },
        Item {
            width: panel.colWidth
            height: bell.height
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Increment bell"; color: Theme.colors.text; font.pixelSize: 14 }
            Toggle {
                id: bell
                anchors.right: parent.right
                accessibilityLabel: "Increment bell"
                value: panel.trainer.bell
                onValueChange: (v) => TrainerWrites.trainer(panel.transport, ({ bell: v }))
            }
        },
        TrainerCountInRow {
            width: panel.colWidth
            transport: panel.transport
        }
    ]
}
