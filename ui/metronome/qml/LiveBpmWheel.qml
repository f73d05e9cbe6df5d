// The tempo number that follows the dial's drag live: the dial's host calls setLive and setSpin,
// so only this item redraws while the ring turns.
import QtQuick
import Tarvello.Metronome

Item {
    id: live
    property real bpm: 0
    property real big: 66
    property real liveValue: 0
    property bool spin: false
    readonly property real numberWidth: wheel.numberWidth
    implicitWidth: 280
    implicitHeight: wheel.implicitHeight

    function setLive(value) { liveValue = value }
    function setSpin(on) { spin = on }

    BpmWheelHorizontal {
        id: wheel
        anchors.fill: parent
        big: live.big
        value: live.spin ? live.liveValue : live.bpm
        spinning: live.spin
    }
}
