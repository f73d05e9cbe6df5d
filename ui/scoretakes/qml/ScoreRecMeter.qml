// The input meter of a take: "MIC INPUT", 24 segments (green, amber from the 19th, red from the
// 23rd) and the level in dB.
import QtQuick
import Tarvello.Kit

Row {
    id: meter
    property real level: 0
    readonly property int lit: Math.round(Math.max(0, Math.min(1, level)) * 24)
    objectName: "view:score-rec-meter"
    spacing: 6
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "MIC INPUT"
        color: Theme.colors.textDim
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: 24
            delegate: Rectangle {
                required property int index
                readonly property int segment: index + 1
                width: 4; height: 10; radius: 1
                color: segment > meter.lit ? Theme.colors.border
                     : segment >= 23 ? Theme.colors.bad
                     : segment >= 19 ? Theme.colors.accent : Theme.colors.good
            }
        }
    }
    Text {
        objectName: "text:score-rec-meter-db"
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        text: meter.level > 0.0005 ? Math.round(20 * Math.log(meter.level) / Math.LN10) + " dB" : "\u2212\u221e"
        color: Theme.colors.textDim
        font.family: Theme.font.tnum
        font.pixelSize: 11
    }
}
