// The trainer keypad (`useAccelPad`): set `field` ("stepBpm", "everyBars", "startBpm",
// "rampTargetBpm", or "" for none) and show it. A submitted number is written to its field; submit
// and close both clear the field.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome
import "TrainerWrites.js" as TrainerWrites

NumPadModal {
    id: pad
    property QtObject transport: null
    property string field: ""
    readonly property var trainer: transport ? transport.metronome.trainer : null

    visible: field !== ""
    title: SheetRules.accelPadTitle(field)
    initial: trainer && field !== "" ? String(Math.round(trainer[field])) : ""
    decimal: false
    intDigits: 3
    maxLen: 3
    replaceOnType: true
    onSubmit: (text) => {
        const f = pad.field
        pad.field = ""
        const v = SheetRules.accelPadValue(f, text)
        if (v === null || !pad.transport) return
        if (f === "startBpm") TrainerWrites.start(pad.transport, v)
        else TrainerWrites.trainer(pad.transport, ({ [f]: v }))
    }
    onClose: pad.field = ""
}
