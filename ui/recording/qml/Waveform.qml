// The take's 64-bar waveform: one rounded bar per level, the played part in the primary colour;
// a press or drag seeks to that fraction of the take.
import QtQuick
import Tarvello.Kit

Item {
    id: wave
    property var peaks: []
    property real progress: 0
    signal seek(real fraction)
    signal active(bool on)

    objectName: "tap:take-waveform"
    implicitHeight: 76
    readonly property int count: peaks ? peaks.length : 0
    readonly property real barW: count > 0 ? Math.max(1, (width - 2 * (count - 1)) / count) : 0
    readonly property int played: Math.floor(progress * count)

    Repeater {
        model: wave.count
        Rectangle {
            required property int index
            readonly property real level: Math.max(0, Math.min(1, Number(wave.peaks[index]) || 0))
            x: index * (wave.barW + 2)
            width: wave.barW
            height: Math.max(2, level * (wave.height - 6))
            y: (wave.height - height) / 2
            radius: Math.min(width, height) / 2
            color: index < wave.played ? Theme.colors.primary : Theme.colors.border
        }
    }
    MouseArea {
        anchors.fill: parent
        function fraction(x) { return Math.max(0, Math.min(1, x / Math.max(1, width))) }
        onPressed: (m) => { wave.active(true); wave.seek(fraction(m.x)) }
        onPositionChanged: (m) => { if (pressed) wave.seek(fraction(m.x)) }
        onReleased: wave.active(false)
        onCanceled: wave.active(false)
    }
}
