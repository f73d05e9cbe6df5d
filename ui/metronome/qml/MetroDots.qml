// The beat row, which the tempo trainer's step meter replaces while a step trainer runs.
import QtQuick
import Tarvello.Metronome

Loader {
    id: dots
    property QtObject transport: null
    property Component stepMeter: compactMeter
    readonly property bool stepping: transport !== null && transport.running && transport.metronome.trainer !== undefined
                                     && transport.metronome.trainer.mode === "step" && stepMeter !== null
    sourceComponent: stepping ? stepMeter : beatRow
    Component {
        id: compactMeter
        TrainerStepMeter { compact: true; transport: dots.transport; rowWidth: dots.parent ? dots.parent.width : 300 }
    }
    Component {
        id: beatRow
        BeatDots { transport: dots.transport }
    }
}
