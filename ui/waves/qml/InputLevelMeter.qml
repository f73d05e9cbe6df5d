// The input level meter: 20 segments (12 compact) lit up to the input's RMS, the held peak as a
// mark and a number, a faint red zone from -3 dB. It listens to the input only while visible.
import QtQuick
import Tarvello.Kit
import Tarvello.Waves

Item {
    id: meter
    property bool compact: false
    property bool hint: true
    objectName: compact ? "view:input-level-compact" : "view:input-level"
    implicitWidth: compact ? 132 : 280
    implicitHeight: compact ? readout.implicitHeight : column.implicitHeight

    InputLevelMeterModel {
        id: levels
        compact: meter.compact
        active: meter.visible
    }
    readonly property alias model: levels
    readonly property color numberColor: levels.peakHot ? Theme.colors.bad : Theme.colors.accent

    function segmentColor(i) {
        if (i >= levels.lit) return Qt.rgba(1, 1, 1, 0.05)
        const zone = levels.zoneOf(i)
        return zone === 2 ? Theme.colors.bad : zone === 1 ? Theme.colors.accent : Theme.colors.good
    }

    component Bar: Item {
        id: bar
        property real barHeight: 12
        height: barHeight
        readonly property real gap: 2
        readonly property real cell: (width - gap * (levels.segments - 1)) / levels.segments
        Rectangle {
            // The clip zone behind the segments whose centre reaches -3 dB.
            readonly property int first: {
                for (let i = 0; i < levels.segments; ++i) if (levels.inClipZone(i)) return i
                return levels.segments
            }
            x: first * (bar.cell + bar.gap) - 1
            width: bar.width - x + 1
            y: -1
            height: bar.height + 2
            radius: 3
            color: Qt.rgba(Theme.colors.bad.r, Theme.colors.bad.g, Theme.colors.bad.b, 0.12)
            visible: first < levels.segments
        }
        Repeater {
            model: levels.segments
            delegate: Rectangle {
                required property int index
                x: index * (bar.cell + bar.gap)
                width: bar.cell
                height: bar.height
                radius: 2
                color: meter.segmentColor(index)
            }
        }
        Rectangle {
            objectName: "view:input-level-peak"
            visible: levels.peakShown
            x: Math.min(levels.peakX, 0.99) * bar.width - 1
            width: 2
            height: bar.height + 2
            y: -1
            color: Theme.colors.text
        }
    }

    // Compact: the bar and the number.
    Row {
        id: readout
        visible: meter.compact
        spacing: 6
        Bar {
            anchors.verticalCenter: parent.verticalCenter
            width: meter.width - 6 - compactNumber.width
            barHeight: 8
        }
        Text {
            id: compactNumber
            objectName: "text:input-level-db"
            width: 40
            horizontalAlignment: Text.AlignRight
            text: levels.text
            color: meter.numberColor
            font.family: Theme.font.tnum
            font.pixelSize: Theme.font.size.xs
        }
    }

    // Full: caption and number, the bar, its scale and the hint.
    Column {
        id: column
        visible: !meter.compact
        width: meter.width
        spacing: 6
        Item {
            width: parent.width
            height: caption.implicitHeight
            Text {
                id: caption
                text: Strings.t("studio.daw.inputLevel", "Input level")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            Text {
                objectName: "text:input-level-db"
                anchors.right: parent.right
                text: levels.peakShown ? levels.text + " dB" : levels.text
                color: meter.numberColor
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
        }
        Bar { width: parent.width; barHeight: 12 }
        Item {
            width: parent.width
            height: Theme.font.size.xs + 2
            Repeater {
                model: [["\u2212\u221E", -60], ["\u221224", -24], ["\u221212", -12], ["\u22126", -6], ["0", 0]]
                delegate: Text {
                    required property var modelData
                    required property int index
                    readonly property real at: [0, 0.25, 0.5, 0.75, 1][index] * parent.width
                    x: Math.max(0, Math.min(parent.width - width, at - width / 2))
                    text: modelData[0]
                    color: Theme.colors.textDim
                    font.family: Theme.font.tnum
                    font.pixelSize: Theme.font.size.xs - 2
                }
            }
        }
        Text {
            visible: meter.hint
            width: parent.width
            wrapMode: Text.WordWrap
            text: Strings.t("studio.daw.inputLevelHint", "Play at the loudest you\u2019ll play \u2014 keep the peaks out of the red.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
}
