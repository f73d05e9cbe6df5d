// The running take's level as 44 bars, the newest on the right: each level event shifts the trace.
import QtQuick
import Tarvello.Kit

Row {
    id: wave
    height: 44
    spacing: 1
    property var levels: []
    // The host feeds the recorder's level events here (peak, 0..1).
    function push(peak) {
        const next = wave.levels.slice(wave.levels.length >= 44 ? 1 : 0)
        next.push(Math.max(0, Math.min(1, peak)))
        wave.levels = next
    }
    Repeater {
        model: 44
        Rectangle {
            required property int index
            readonly property int from: 44 - wave.levels.length
            readonly property real level: index >= from ? wave.levels[index - from] : 0
            width: 2
            height: Math.max(2, Math.round(level * (wave.height - 6)))
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            color: index >= 37 ? Theme.colors.bad : "#7A2E2A"
        }
    }
}
