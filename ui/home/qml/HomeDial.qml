// The dial between the mode icons, with the "TAP" pill inside its box; the dial's centre starts and
// stops the metronome and its turning drives the tempo number live.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

MetroFader {
    id: group
    property QtObject home: null
    property Item wheel: null
    property real dialSize: 238
    property real tapWidth: 66
    property real tapHeight: 28
    property real tapBottomAbove: 0.045 * dialSize
    property bool tapInside: true

    shape: "sides"
    transport: home ? home.transport : null
    dial: dialSize
    onOpenSheet: (id) => home.openSheet(id)

    BpmDial {
        id: dial
        objectName: "mis:pad-dial"
        size: group.dialSize
        glow: true
        bpm: group.transport ? group.transport.bpm : 120
        running: group.transport ? group.transport.running : false
        onChange: (v) => { if (group.transport) group.transport.setMetronome({ bpm: v }) }
        onToggle: if (group.transport) group.transport.toggleMetronome()
        onLive: (v) => { if (group.wheel) group.wheel.setLive(v) }
        onSpin: (on) => { if (group.wheel) group.wheel.setSpin(on) }
        TapPill {
            visible: group.tapInside
            home: group.home
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - height - group.tapBottomAbove
            width: group.tapWidth; height: group.tapHeight
        }
    }
}
