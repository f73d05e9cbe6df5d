// The horizontal LED meter with its needle: how far off the pitch is. Readings arrive from `feed`
// whenever the meter is not in standby; the glide, snap and zone dwell run per frame in the model.
import QtQuick
import QtQuick.Window
import Tarvello.Kit
import Tarvello.Tuner

Item {
    id: meter
    objectName: "view:tuner-meter"
    property QtObject feed: null
    property bool standby: false
    property bool dense: false
    width: 330
    height: 72

    readonly property var zoneColors: [Theme.colors.bad, "#E0763C", Theme.colors.accent, "#A8D34F", Theme.colors.good,
                                       "#A8D34F", Theme.colors.accent, "#E0763C", Theme.colors.bad]
    readonly property var ringColors: [Theme.colors.good, "#A8D34F", Theme.colors.accent, "#E0763C", Theme.colors.bad]
    readonly property int leds: model.ledCount(width, dense)
    readonly property int litIndex: model.lit(leds)
    readonly property real margin: dense ? 7 : 22

    TunerMeterModel {
        id: model
        objectName: "model:tuner-meter"
        standby: meter.standby
    }
    // The timing trace (TQ_TUNER_TRACE=1) notes when what was shown reached the window.
    Connections {
        target: model.timing ? meter.Window.window : null
        function onFrameSwapped() { model.drawn() }
    }
    Connections {
        target: meter.feed
        enabled: !meter.standby
        function onReading(reading) { model.reading(reading) }
    }
    // Frames only while something moves: a meter at rest draws nothing.
    Timer { interval: 200; repeat: true; running: meter.visible && model.waiting; onTriggered: model.check() }
    FrameAnimation { running: meter.visible && model.moving; onTriggered: model.frame(frameTime) }

    function dimmed(c) { return Qt.rgba(c.r, c.g, c.b, 0x26 / 255) }

    Repeater {
        model: meter.leds
        delegate: Item {
            id: led
            required property int index
            readonly property real cell: meter.dense ? (meter.width - (meter.leds - 1) * 5) / meter.leds + 5
                                                     : (meter.width - 2 * 22) / 9
            readonly property real gap: meter.dense ? 5 : Math.min(4, 0.18 * cell)
            readonly property color zoneColor: Qt.color(meter.zoneColors[model.zoneOfLed(index, meter.leds)])
            readonly property bool lit: !meter.standby && index === meter.litIndex
            x: (meter.dense ? 0 : 22 + gap / 2) + index * cell
            width: cell - gap
            height: meter.dense ? 8 : Math.min(9, 0.24 * meter.height)
            y: (meter.height - height) / 2
            Rectangle {
                visible: led.lit
                anchors.fill: parent
                anchors.margins: -2
                radius: height / 2
                color: led.zoneColor
                opacity: 0.3
            }
            Rectangle {
                objectName: "led:" + led.index
                anchors.fill: parent
                radius: height / 2
                color: meter.standby ? Theme.colors.surfaceAlt : led.lit ? led.zoneColor : meter.dimmed(led.zoneColor)
            }
        }
    }

    Rectangle {
        width: meter.dense ? 1.5 : 2
        height: meter.dense ? 24 : 30
        anchors.centerIn: parent
        color: meter.dense ? Theme.colors.text : Theme.colors.textDim
    }

    Rectangle {
        id: needle
        objectName: "needle:tuner"
        readonly property real r: meter.dense ? 7 : 8
        width: 2 * r
        height: 2 * r
        radius: r
        x: meter.width / 2 + model.needle * (meter.width / 2 - meter.margin) - r
        y: meter.height / 2 - r
        color: meter.standby || model.zone < 0 ? Theme.colors.textDim : meter.ringColors[Math.abs(model.zone - 4)]
        opacity: model.signal || meter.standby ? 1 : 0.55
    }
}
