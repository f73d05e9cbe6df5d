// The landscape layout: every element centred on its place of the 873 × 421 reference design,
// scaled to the canvas. The keys always fold here: the handle opens the piano sheet.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: land
    property QtObject home: null
    readonly property var g: home.landscapeGeometry
    objectName: "view:home-landscape"

    function place(item, box) {
        item.x = box.cx - box.w / 2
        item.y = box.cy - box.h / 2
    }

    Item {
        id: band
        x: land.g.topBand.cx - land.g.topBand.w / 2
        y: land.g.topBand.cy - land.g.topBand.h / 2
        width: land.g.topBand.w
        height: land.g.topBand.h
        HomeTunerRow { anchors.fill: parent; home: land.home }
    }
    SectionChipsRow {
        home: land.home
        x: band.x; width: band.width
        y: band.y + band.height + 2
    }
    MetroDots {
        x: land.g.beatRow.cx - width / 2
        y: land.g.beatRow.cy - height / 2
        transport: land.home.transport
    }
    HomeBpmRow {
        id: bpmRow
        home: land.home
        x: land.g.bpmRow.cx - width / 2
        y: land.g.bpmRow.cy - height / 2
        width: land.g.bpmRow.w
        numeral: land.g.numeral
        wheelWidth: land.g.wheelWidth
        buttonSize: land.g.stepButton
        iconSize: land.g.stepIcon
        gap: land.g.stepGap
        badgeBelow: true
    }
    TapPill {
        home: land.home
        x: land.g.tapPill.cx - width / 2
        y: land.g.tapPill.cy - height / 2
        width: land.g.tapPill.w; height: land.g.tapPill.h
    }
    BpmDial {
        id: dial
        x: land.g.dial.cx - width / 2
        y: land.g.dial.cy - height / 2
        size: land.g.dial.w
        glow: true
        bpm: land.home.transport ? land.home.transport.bpm : 120
        running: land.home.transport ? land.home.transport.running : false
        onChange: (v) => land.home.transport.setMetronome({ bpm: v })
        onToggle: land.home.transport.toggleMetronome()
        onLive: (v) => bpmRow.wheel.setLive(v)
        onSpin: (on) => bpmRow.wheel.setSpin(on)
    }
    MetroFader {
        shape: "slider"
        transport: land.home.transport
        x: land.g.modeSlider.cx - width / 2
        y: land.g.modeSlider.cy - height / 2
        faderWidth: land.g.modeSlider.w
        sliderHeight: land.g.modeSlider.h
        onOpenSheet: (id) => land.home.openSheet(id)
    }
    GlassPanel2x2 {
        x: land.g.panel.cx - width / 2
        y: land.g.panel.cy - height / 2
        scale_: land.g.panelScale
        ConsoleChip { kind: "accel"; variant: "panel"; scale_: land.g.panelScale; transport: land.home.transport; timer: land.home.timer; onOpenSheet: (id) => land.home.openSheet(id) }
        ConsoleChip { kind: "timer"; variant: "panel"; scale_: land.g.panelScale; transport: land.home.transport; timer: land.home.timer; onOpenSheet: (id) => land.home.openSheet(id) }
        ConsoleChip { kind: "ts"; variant: "panel"; scale_: land.g.panelScale; transport: land.home.transport; timer: land.home.timer; onOpenTimeSig: land.home.openTimeSig() }
        ConsoleChip { kind: "sub"; variant: "panel"; scale_: land.g.panelScale; transport: land.home.transport; timer: land.home.timer; onOpenSheet: (id) => land.home.openSheet(id) }
    }
    Item {
        x: land.g.navPill.cx - width / 2
        y: land.g.navPill.cy - height / 2
        width: land.g.navPill.w
        height: land.g.navPill.h
        HomeDock {
            anchors.centerIn: parent
            home: land.home
            width: parent.width
            recordDiameter: 46
        }
    }
    Tappable {
        visible: !land.home.takes.recording
        x: land.g.keysHandle.cx - width / 2
        y: land.g.keysHandle.cy - height / 2
        width: land.g.keysHandle.w; height: land.g.keysHandle.h
        testId: "tap:piano-handle"
        accessibilityLabel: "Open piano"
        hitSlop: 0
        onPress: land.home.openPianoSheet()
        GlassPill {
            width: parent.width; height: parent.height
            Row {
                spacing: 6
                Text { text: "\u2303"; color: Theme.colors.textDim; font.pixelSize: 14 }
                Text { text: "Piano"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
        }
    }
}
