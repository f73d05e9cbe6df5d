// The tempo number: whole while it spins with the dial, else the value with one decimal when it
// has one. Not scaled by the system font size.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: wheel
    property real value: 0
    property bool spinning: false
    property real big: 64
    // How wide the digits are drawn, for what sits beside them.
    readonly property real numberWidth: number.contentWidth
    implicitWidth: 280
    implicitHeight: 1.16 * big
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: number.text + " BPM"

    Text {
        id: number
        anchors.centerIn: parent
        text: Console.bpmText(wheel.value, wheel.spinning)
        color: Theme.colors.text
        font.family: Theme.font.tnum
        font.pixelSize: wheel.big
        font.weight: Font.Light
        font.letterSpacing: -1
        lineHeight: wheel.big
        lineHeightMode: Text.FixedHeight
        verticalAlignment: Text.AlignVCenter
    }
}
