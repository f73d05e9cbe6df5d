// A whole number, max(0, round(value)), in the time-signature digits, side by side and centred.
import QtQuick
import Tarvello.Kit

Row {
    id: number
    property real value: 0
    property real size: 36
    property color color: Theme.colors.text
    height: size
    Accessible.ignored: true
    Repeater {
        model: Kit.numberGlyphs(number.value)
        MusicSymbol {
            required property string modelData
            anchors.verticalCenter: parent.verticalCenter
            glyph: modelData
            size: number.size
            color: number.color
        }
    }
}
