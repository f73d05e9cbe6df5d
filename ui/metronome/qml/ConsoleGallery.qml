// The console pieces in a developer build (TQ_KIT_GALLERY=console-<page>), each wired to the real
// transport store: the dial and wheel, the switch shapes, beat row and chips, the glass
// containers, the time-signature window and the drum kit in its three palettes; the sheet's
// panels under their own names (console-volumes, console-drums, ...), the groove editor
// (console-groove) and the click sampler (console-click).
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Rectangle {
    id: gallery
    objectName: "view:console-gallery"
    color: Theme.colors.bg
    property QtObject app: null
    property string page: "dial"
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject timer: app ? app.metronomeUi : null
    readonly property bool narrow: width < 700
    property string lastSheet: ""
    property bool tsOpen: page === "timesig"
    property int kitReady: 0

    Segmented {
        id: tabs
        x: 16; y: 12
        width: Math.min(parent.width - 32, 640)
        value: gallery.page
        options: [{ label: "Dial", value: "dial" }, { label: "Pieces", value: "pieces" }, { label: "Glass", value: "glass" },
                  { label: "Meter", value: "timesig" }, { label: "Kit", value: "kit" }]
        onChange: (v) => gallery.page = v
    }
    Text {
        anchors { right: parent.right; top: parent.top; margins: 16 }
        visible: !gallery.narrow
        color: Theme.colors.textDim
        font.pixelSize: 12
        text: gallery.transport ? "store: " + gallery.transport.bpm + " BPM · " + gallery.transport.metronome.beatsPerBar + "/"
              + gallery.transport.metronome.denominator + " · " + (gallery.transport.metronome.groove.enabled ? "drums" : "click")
              + (gallery.lastSheet !== "" ? " · sheet " + gallery.lastSheet : "") : ""
    }
    Flickable {
        id: pages
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; topMargin: 12 }
        contentHeight: Math.max(height, dialPage.visible ? dialPage.height : piecesPage.visible ? piecesPage.height
                               : glassPage.visible ? glassPage.height : kitPage.visible ? kitPage.height : 0)
        clip: true

        // ---- The console's middle: tempo, beat row, dial with the mode icons, chip row.
        Column {
            id: dialPage
            visible: gallery.page === "dial"
            width: pages.width
            spacing: 10
            readonly property real dialSize: Math.min(260, width - 150)
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Slower"
                    repeat: true
                    round: true; size: 40
                    onPress: if (gallery.transport) gallery.transport.setMetronome({ bpm: Math.round(gallery.transport.bpm) - 1 })
                    Icon { name: "minus"; size: 20; color: Theme.colors.text }
                }
                LiveBpmWheel {
                    id: wheel
                    width: Math.min(280, dialPage.width - 148)
                    big: 72
                    bpm: gallery.transport ? gallery.transport.bpm : 120
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Faster"
                    repeat: true
                    round: true; size: 40
                    onPress: if (gallery.transport) gallery.transport.setMetronome({ bpm: Math.round(gallery.transport.bpm) + 1 })
                    Icon { name: "plus"; size: 20; color: Theme.colors.text }
                }
            }
            MetroDots {
                anchors.horizontalCenter: parent.horizontalCenter
                transport: gallery.transport
            }
            MetroFader {
                anchors.horizontalCenter: parent.horizontalCenter
                shape: "sides"
                transport: gallery.transport
                dial: dialPage.dialSize
                rowW: Math.min(dialPage.width, 420)
                scale_: Math.min(1, Math.min(dialPage.width, 420) / 374)
                onOpenSheet: (id) => gallery.lastSheet = id
                BpmDial {
                    size: dialPage.dialSize
                    glow: true
                    bpm: gallery.transport ? gallery.transport.bpm : 120
                    running: gallery.transport ? gallery.transport.running : false
                    onChange: (v) => { if (gallery.transport) gallery.transport.setMetronome({ bpm: v }) }
                    onToggle: if (gallery.transport) gallery.transport.toggleMetronome()
                    onLive: (v) => wheel.setLive(v)
                    onSpin: (on) => wheel.setSpin(on)
                    GlassPill {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: parent.height - height - 0.045 * parent.height
                        width: 66; height: 28
                        Text { text: "TAP"; color: Theme.colors.textDim; font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 2 }
                    }
                }
            }
            Item { width: 1; height: Math.max(4, 0.16 * dialPage.dialSize - 26) }
            PillRowA {
                anchors.horizontalCenter: parent.horizontalCenter
                scale_: Math.min(1, dialPage.width / 374)
                transport: gallery.transport
                timer: gallery.timer
                onOpenSheet: (id) => gallery.lastSheet = id
                onOpenTimeSig: gallery.tsOpen = true
            }
        }

        // ---- The switch in its shapes, the beat row and the chips.
        Flow {
            id: piecesPage
            visible: gallery.page === "pieces"
            width: pages.width - 32
            x: 16
            spacing: 16
            Card {
                width: Math.min(380, piecesPage.width)
                Title { text: "Click / drums" }
                MetroFader { shape: "fader"; transport: gallery.transport; onOpenSheet: (id) => gallery.lastSheet = id }
                MetroFader { shape: "fader"; faderWidth: 150; transport: gallery.transport; onOpenSheet: (id) => gallery.lastSheet = id }
                MetroFader { shape: "slider"; transport: gallery.transport; onOpenSheet: (id) => gallery.lastSheet = id }
                ModeFader { mode: "drums" }
                ModeSlider { mode: "drums"; width: 200; height: 44 }
            }
            Card {
                width: Math.min(380, piecesPage.width)
                Title { text: "Beat row" }
                BeatDots { transport: gallery.transport }
                SectionTitle { text: "Meters" }
                Row {
                    spacing: 8
                    Repeater {
                        model: [[3, 4], [4, 4], [7, 8], [12, 8]]
                        PrimaryButton {
                            required property var modelData
                            label: modelData[0] + "/" + modelData[1]
                            onPress: if (gallery.transport) gallery.transport.setMetronome({ beatsPerBar: modelData[0], denominator: modelData[1] })
                        }
                    }
                }
            }
            Card {
                width: Math.min(380, piecesPage.width)
                Title { text: "Console chips" }
                Row {
                    spacing: 8
                    Repeater {
                        model: ["ts", "sub", "accel", "timer"]
                        ConsoleChip {
                            required property string modelData
                            kind: modelData
                            variant: "console"
                            transport: gallery.transport
                            timer: gallery.timer
                            onOpenSheet: (id) => gallery.lastSheet = id
                            onOpenTimeSig: gallery.tsOpen = true
                        }
                    }
                }
                SectionTitle { text: "Set" }
                Row {
                    spacing: 8
                    PrimaryButton { label: "Triplets"; onPress: gallery.transport.setMetronome({ subdivision: 3 }) }
                    PrimaryButton { label: "Sixteenths"; onPress: gallery.transport.setMetronome({ subdivision: 4 }) }
                    PrimaryButton { label: "Straight"; onPress: gallery.transport.setMetronome({ subdivision: 1 }) }
                }
                Row {
                    spacing: 8
                    PrimaryButton { label: "Trainer"; onPress: gallery.transport.setMetronome({ trainer: { mode: gallery.transport.metronome.trainer.mode === "off" ? "step" : "off" } }) }
                    PrimaryButton { label: "Timer 90 min"; onPress: { gallery.timer.h = 1; gallery.timer.m = 30; gallery.timer.s = 0; gallery.timer.armTimer() } }
                }
            }
            Card {
                width: Math.min(380, piecesPage.width)
                Title { text: "Panel" }
                GlassPanel2x2 {
                    scale_: 1.5
                    ConsoleChip { kind: "accel"; variant: "panel"; scale_: 1.5; transport: gallery.transport; timer: gallery.timer }
                    ConsoleChip { kind: "timer"; variant: "panel"; scale_: 1.5; transport: gallery.transport; timer: gallery.timer }
                    ConsoleChip { kind: "ts"; variant: "panel"; scale_: 1.5; transport: gallery.transport; timer: gallery.timer; onOpenTimeSig: gallery.tsOpen = true }
                    ConsoleChip { kind: "sub"; variant: "panel"; scale_: 1.5; transport: gallery.transport; timer: gallery.timer }
                }
            }
        }

        // ---- Glass containers.
        Column {
            id: glassPage
            visible: gallery.page === "glass"
            x: 16
            width: pages.width - 32
            spacing: 40
            Item { width: 1; height: 10 }
            GlassDock {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(390, glassPage.width)
                onActivated: (label) => gallery.lastSheet = label
                Rectangle { anchors.fill: parent; radius: width / 2; color: Theme.colors.bad; opacity: 0.85 }
            }
            Item { width: 1; height: 20 }
            PillRowA {
                anchors.horizontalCenter: parent.horizontalCenter
                scale_: Math.min(1, glassPage.width / 374)
                transport: gallery.transport
                timer: gallery.timer
                onOpenTimeSig: gallery.tsOpen = true
                onOpenSheet: (id) => gallery.lastSheet = id
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                GlassPanel2x2 {
                    ConsoleChip { kind: "accel"; variant: "panel"; transport: gallery.transport; timer: gallery.timer }
                    ConsoleChip { kind: "timer"; variant: "panel"; transport: gallery.transport; timer: gallery.timer }
                    ConsoleChip { kind: "ts"; variant: "panel"; transport: gallery.transport; timer: gallery.timer }
                    ConsoleChip { kind: "sub"; variant: "panel"; transport: gallery.transport; timer: gallery.timer }
                }
                GlassPill {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 120; height: 40
                    Text { text: "Glass pill"; color: Theme.colors.text; font.pixelSize: 13 }
                }
            }
            GlassCard {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 250
                Column {
                    width: parent.width
                    spacing: 6
                    Text { text: "Glass card"; color: Theme.colors.text; font.pixelSize: 15; font.weight: Font.DemiBold }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "Radius 18, inner margin 16, as high as its content."; color: Theme.colors.textDim; font.pixelSize: 12 }
                }
            }
        }

        // ---- The drum kit in its palettes.
        Column {
            id: kitPage
            visible: gallery.page === "kit"
            x: 16
            width: pages.width - 32
            spacing: 16
            Item {
                width: Math.min(kitPage.width, 560)
                height: bigKit.height
                DrumKitView {
                    id: bigKit
                    store: gallery.transport
                    onReady: gallery.kitReady += 1
                }
            }
            Text {
                color: Theme.colors.textDim
                font.pixelSize: 12
                text: "ready " + gallery.kitReady + " · " + (gallery.transport && gallery.transport.metronome.groove.enabled ? "groove on" : "groove off")
            }
            Flow {
                width: kitPage.width
                spacing: 16
                Repeater {
                    model: [["kit", 240], ["iconOff", 240], ["iconOn", 240], ["iconOff", 70], ["iconOn", 70], ["iconOff", 40]]
                    Column {
                        required property var modelData
                        spacing: 4
                        Rectangle {
                            width: modelData[1] + 16
                            height: modelData[1] / 1.515625 + 16
                            color: Theme.colors.surface
                            radius: 8
                            DrumKitView {
                                x: 8; y: 8
                                kitWidth: modelData[1]
                                transport: false
                                ink: modelData[0]
                                strokeScale: Console.kitStrokeScale(modelData[1])
                                store: gallery.transport
                            }
                        }
                        Text { text: modelData[0] + " " + modelData[1]; color: Theme.colors.textDim; font.pixelSize: 11 }
                    }
                }
            }
            Row {
                spacing: 8
                PrimaryButton { label: "Drums on"; onPress: gallery.transport.setGroove({ enabled: true }) }
                PrimaryButton { label: "Drums off"; onPress: gallery.transport.setGroove({ enabled: false }) }
                PrimaryButton { label: gallery.transport && gallery.transport.running ? "Stop" : "Start"; onPress: gallery.transport.toggleMetronome() }
            }
        }
    }

    // The sheet's panels have a gallery of their own.
    Loader {
        anchors.fill: parent
        z: 10
        active: ["volumes", "subdivision", "drums", "accelerator", "timer"].indexOf(gallery.page) >= 0
        sourceComponent: SheetGallery { app: gallery.app; page: gallery.page }
    }
    // The groove editor and the click sampler as their routes show them.
    Loader {
        anchors.fill: parent
        z: 10
        active: gallery.page === "groove" || gallery.page === "click"
        sourceComponent: gallery.page === "groove" ? grooveScreen : clickScreen
        Component { id: grooveScreen; GrooveEditorScreen { app: gallery.app } }
        Component { id: clickScreen; ClickSampleScreen { app: gallery.app } }
    }

    TimeSignatureWindow {
        visible: gallery.tsOpen
        transport: gallery.transport
        landscape: gallery.width > gallery.height && gallery.height < 500
        onClose: gallery.tsOpen = false
    }
}
