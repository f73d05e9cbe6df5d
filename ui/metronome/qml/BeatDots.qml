// The beat row: each beat's accent as a dot (bars beyond seven beats); a tap cycles the beat's
// accent, and while the metronome runs the beat heard lights. Reads and writes the transport store.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: row
    property QtObject transport: null
    property bool haptics: false
    readonly property var meter: transport ? transport.effectiveMeter : ({ beatsPerBar: 4, denominator: 4, accents: [3, 1, 1, 1], fromScore: false })
    readonly property int beats: Math.max(1, meter.beatsPerBar)
    readonly property bool bars: beats > 7
    readonly property var labels: Console.beatNumbers(beats, meter.denominator, meter.accents)
    property int current: -1
    property bool countIn: false
    readonly property real cell: bars ? Console.beatBarCell(beats) : 30

    objectName: "mis:beat-row"
    implicitWidth: strip.width
    implicitHeight: 40
    Tour.anchor: "beatDots"

    BeatFeed {
        active: row.transport !== null && row.transport.running
        onBeat: (e) => {
            if (e.isSubdivision) return
            row.current = e.beatInBar
            row.countIn = e.isCountIn
        }
    }
    Connections {
        target: row.transport
        function onChanged() { if (!row.transport.running) row.current = -1 }
    }

    function tap(i) {
        if (!transport || meter.fromScore) return
        transport.setMetronome({ accentsEnabled: true, accents: Console.accentsAfterTap(meter.accents, beats, i) })
        if (Kit.tourRunning) Console.setTourSignal("accentTapped", true)
    }

    Row {
        id: strip
        anchors.centerIn: parent
        spacing: row.bars ? 3 : 4
        Repeater {
            model: row.beats
            delegate: Item {
                id: beat
                required property int index
                readonly property var look: Console.accentLook(Console.beatLevel(row.meter.accents, index))
                readonly property bool lit: index === row.current
                width: row.cell
                height: row.height
                objectName: Kit.id("tap", Accessible.name)
                Accessible.role: Accessible.Button
                Accessible.name: "Beat " + (row.labels[index] !== undefined ? row.labels[index] : index + 1) + " accent"
                Tour.anchor: index === 1 && row.beats >= 2 && !row.bars ? "beatDot1" : ""
                Tour.anchorEnabled: index === 1 && row.beats >= 2 && !row.bars

                Rectangle {
                    visible: !row.bars
                    anchors.centerIn: parent
                    readonly property real d: beat.look.dot * (beat.lit ? 1.3 : 1)
                    width: d
                    height: d
                    radius: d / 2
                    color: beat.look.hollow ? "transparent" : beat.look.primary ? Theme.colors.primary : Theme.colors.textDim
                    border.width: beat.lit ? 2 : beat.look.hollow ? 1.5 : 0
                    border.color: beat.lit ? (row.countIn ? Theme.colors.textDim : Theme.colors.text) : Theme.colors.textDim
                    Behavior on width { NumberAnimation { duration: 90 } }
                }
                Item {
                    visible: row.bars
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    width: 6
                    height: beat.look.bar * (beat.lit ? 1.18 : 1)
                    GlassSurface {
                        anchors.fill: parent
                        visible: beat.lit
                        radius: 3
                        shadows: [{ x: 0, y: 0, blur: 6, spread: 0, color: Qt.rgba(0.886, 0.639, 0.235, 0.7) }]
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: beat.look.hollow ? "transparent" : beat.look.primary ? Theme.colors.primary : Theme.colors.textDim
                        border.width: beat.look.hollow ? 1.5 : 0
                        border.color: Theme.colors.textDim
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: row.tap(beat.index)
                }
            }
        }
    }
}
