// The beat row, which the tempo trainer's step meter replaces while a step trainer runs.
import QtQuick
import Tarvello.Metronome

Loader {
    id: dots
    property QtObject transport: null
    property Component stepMeter: null
    readonly property bool stepping: transport !== null && transport.running && transport.metronome.trainer !== undefined
                                     && transport.metronome.trainer.mode === "step" && stepMeter !== null
    sourceComponent: stepping ? stepMeter : beatRow
    Component {
        id: beatRow
        BeatDots { transport: dots.transport }
    }
}
