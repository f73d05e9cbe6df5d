// The compact console in three columns (tempo wing, dial, mode-and-chips wing) under an optional
// top band (the gear, the tuner strip, the practice tempo), as the studio shows it in its metronome
// panel. Every tempo and mode action goes to the transport store; the requests go to the host.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome
import Tarvello.Tuner
import Tarvello.Home

Item {
    id: console_
    property string context: "panel"
    property QtObject transport: null
    property QtObject timer: null
    property QtObject tuner: null
    // The console's own tempo entry: its tap list, the ±1 steps.
    property QtObject entry: null
    property bool showTopBand: true
    // {dial, wing, numeral} for this size (HomeLayouts.panelConsole).
    property var g: ({ dial: 240, wing: 210, numeral: 78 })
    signal openSheet(string id)
    signal openTimeSig()
    signal editTempo()
    signal openSettings()
    signal openTuner()
    signal openTempoPct()

    readonly property var tb: (id) => context === "panel" ? id + "#panel" : id
    readonly property real percent: transport ? transport.metronome.tempoPercent : 100
    objectName: "view:landscape-console"

    Item {
        id: band
        visible: console_.showTopBand
        x: 16; y: 16
        width: parent.width - 32
        height: visible ? 56 : 0
        Item {
            id: gearCell
            width: 84; height: parent.height
            Tappable {
                anchors.centerIn: parent
                testId: console_.tb("tap:settings")
                accessibilityLabel: "Settings"
                round: true; size: 40
                onPress: console_.openSettings()
                Rectangle {
                    width: 40; height: 40; radius: 20; color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
                    Icon { anchors.centerIn: parent; name: "gear"; size: 20; color: Theme.colors.text }
                }
            }
        }
        TunerStrip {
            anchors { left: gearCell.right; right: pctCell.left; verticalCenter: parent.verticalCenter }
            height: 56
            glass: true
            tbId: console_.tb("tap:tuner-strip")
            tuner: console_.tuner
            metronomeRunning: console_.transport ? console_.transport.running : false
            onOpen: console_.openTuner()
        }
        Item {
            id: pctCell
            anchors.right: parent.right
            width: 84; height: parent.height
            Tappable {
                anchors.centerIn: parent
                testId: console_.tb("tap:tempo-pct")
                accessibilityLabel: "Practice tempo"
                width: 72; height: 34
                hitSlop: 0
                onPress: console_.openTempoPct()
                Rectangle {
                    width: 72; height: 34; radius: 17
                    color: Qt.rgba(1, 1, 1, 0.05)
                    border.width: 1; border.color: Theme.hairGlass
                    readonly property color ink: Math.round(console_.percent) !== 100 ? Theme.colors.primary : Theme.colors.textDim
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "gauge"; size: 16; color: parent.parent.ink }
                        Text {
                            objectName: "text:console-tempo-pct"
                            anchors.verticalCenter: parent.verticalCenter
                            text: Math.round(console_.percent) + "%"
                            color: parent.parent.ink
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }

    // The three columns, centred in what the band leaves.
    Item {
        id: columns
        x: 16
        y: band.visible ? band.y + band.height + 8 : 16
        width: parent.width - 32
        height: parent.height - y - 16
        Row {
            anchors.centerIn: parent
            spacing: 16
            Column {
                id: leftWing
                anchors.verticalCenter: parent.verticalCenter
                width: console_.g.wing
                spacing: 10
                Tappable {
                    id: wheelTap
                    width: parent.width
                    height: 1.16 * console_.g.numeral
                    testId: console_.tb("tap:edit-tempo")
                    accessibilityLabel: "Edit tempo"
                    hitSlop: 0
                    onPress: console_.editTempo()
                    onLongPress: console_.openTempoPct()
                    LiveBpmWheel {
                        id: wheel
                        width: wheelTap.width
                        big: console_.g.numeral
                        bpm: console_.transport ? console_.transport.bpm : 120
                    }
                }
                Item {
                    width: parent.width
                    height: 36
                    MetroDots { anchors.centerIn: parent; transport: console_.transport }
                }
                Tappable {
                    anchors.horizontalCenter: parent.horizontalCenter
                    testId: console_.tb("tap:tap-tempo")
                    accessibilityLabel: "Tap tempo"
                    hitSlop: 0
                    width: 110; height: 34
                    onPress: if (console_.entry) console_.entry.tap()
                    GlassPill {
                        width: 110; height: 34
                        Text { text: "TAP"; color: Theme.colors.textDim; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 2 }
                    }
                }
            }
            Row {
                id: centre
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                component StepButton: Tappable {
                    property string glyph: "minus"
                    anchors.verticalCenter: parent.verticalCenter
                    testId: console_.tb(Kit.id("tap", accessibilityLabel))
                    repeat: true
                    round: true; size: 40
                    Rectangle {
                        width: 40; height: 40; radius: 20; color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
                        Icon { anchors.centerIn: parent; name: parent.parent.parent.glyph; size: 20; color: Theme.colors.text }
                    }
                }
                StepButton {
                    accessibilityLabel: "Decrease tempo by 1"
                    glyph: "minus"
                    onPress: if (console_.entry) console_.entry.step(-1)
                }
                BpmDial {
                    anchors.verticalCenter: parent.verticalCenter
                    size: console_.g.dial
                    max: console_.g.dial
                    glow: true
                    tbId: console_.tb("tap:metronome-play")
                    tourAnchor: console_.context === "panel" ? "" : "dial"
                    bpm: console_.transport ? console_.transport.bpm : 120
                    running: console_.transport ? console_.transport.running : false
                    onChange: (v) => { if (console_.transport) console_.transport.setMetronome({ bpm: v }) }
                    onToggle: if (console_.transport) console_.transport.toggleMetronome()
                    onLive: (v) => wheel.setLive(v)
                    onSpin: (on) => wheel.setSpin(on)
                }
                StepButton {
                    accessibilityLabel: "Increase tempo by 1"
                    glyph: "plus"
                    onPress: if (console_.entry) console_.entry.step(1)
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: console_.g.wing
                spacing: 14
                MetroFader {
                    shape: "fader"
                    width: parent.width
                    faderWidth: parent.width
                    faderTestId: console_.tb("tap:mode-fader")
                    transport: console_.transport
                    onOpenSheet: (id) => console_.openSheet(id)
                }
                Grid {
                    anchors.horizontalCenter: parent.horizontalCenter
                    columns: Math.max(1, Math.floor((console_.g.wing + 8) / 88))
                    spacing: 8
                    horizontalItemAlignment: Grid.AlignHCenter
                    Repeater {
                        model: ["ts", "sub", "accel", "timer"]
                        ConsoleChip {
                            required property string modelData
                            kind: modelData
                            variant: "console"
                            tourAnchors: false
                            tb: console_.tb
                            transport: console_.transport
                            timer: console_.timer
                            onOpenSheet: (id) => console_.openSheet(id)
                            onOpenTimeSig: console_.openTimeSig()
                        }
                    }
                }
            }
        }
    }
}
