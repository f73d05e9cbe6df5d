// The time-signature window: four common meters to pick at once and a custom editor for 1..20
// beats over 2, 4, 8 or 16. It writes the meter with fresh accents through the transport store;
// a meter equal to the current one writes nothing, so accents set on the beat row survive.
import QtQuick
import QtQuick.Shapes
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

TourSafeModal {
    id: win
    property QtObject transport: null
    property bool landscape: false
    property var tb: (id) => id
    property bool customOpen: false
    property bool keypadOpen: false
    signal close()
    tourSurface: "timesig"
    onRequestClose: close()
    onShowed: customOpen = false

    readonly property var rec: transport ? transport.metronome : ({ beatsPerBar: 4, denominator: 4, groove: { enabled: false } })

    function apply(n, d) {
        if (!transport) return
        const now = transport.metronome
        if (n === now.beatsPerBar && d === now.denominator) return
        transport.setMetronome({ beatsPerBar: n, denominator: d, accents: Console.defaultAccents(n, d) })
    }
    function toggleCustom() {
        if (customOpen) { customOpen = false; return }
        customOpen = true
        if (!transport) return
        transport.setMetronome({ swing: 0, subdivision: 1 })
        if (transport.metronome.groove && transport.metronome.groove.enabled) transport.setGroove({ enabled: false })
    }
    function beats() { return transport ? transport.metronome.beatsPerBar : 4 }
    function den() { return transport ? transport.metronome.denominator : 4 }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { objectName: "tap:backdrop-timesig"; anchors.fill: parent; onClicked: win.close() }
    }

    component StepButton: Tappable {
        id: step
        property string icon
        width: 36
        height: 28
        hitSlop: 4
        repeat: true
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Icon { anchors.centerIn: parent; name: step.icon; size: 20; color: Theme.colors.text }
        }
    }

    Rectangle {
        id: card
        objectName: "view:ts-card"
        Tour.anchor: win.shown ? "tsWindow" : ""
        Tour.anchorEnabled: win.shown
        anchors.centerIn: parent
        width: win.landscape && win.customOpen ? 452 : 296
        height: Math.min(parent.height - 48, layout.implicitHeight + 40)
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: Theme.hairline
        border.color: Theme.colors.border
        GlassSurface {
            z: -1
            anchors.fill: parent
            radius: Theme.radius.lg
            shadows: [{ x: 0, y: 12, blur: 24, spread: 0, color: Qt.rgba(0, 0, 0, 0.6) }]
        }
        MouseArea { anchors.fill: parent }

        Grid {
            id: layout
            x: 16
            y: 20
            columns: win.landscape ? 2 : 1
            columnSpacing: 16
            rowSpacing: 12
            Column {
                id: main
                width: 264
                spacing: 12
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Time signature"
                    color: Theme.colors.textDim
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.5
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Repeater {
                        model: [[2, 4], [3, 4], [4, 4], [6, 8]]
                        delegate: Tappable {
                            id: preset
                            required property var modelData
                            readonly property bool selected: !win.customOpen && win.rec.beatsPerBar === modelData[0] && win.rec.denominator === modelData[1]
                            testId: win.tb("tap:ts-" + modelData[0] + "-" + modelData[1])
                            accessibilityLabel: modelData[0] + "/" + modelData[1]
                            hitSlop: 0
                            width: 56
                            height: 64
                            onPress: {
                                win.customOpen = false
                                win.apply(modelData[0], modelData[1])
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: Theme.radius.md
                                color: preset.selected ? Theme.colors.surface : Theme.colors.surfaceAlt
                                border.width: preset.selected ? 1.5 : Theme.hairline
                                border.color: preset.selected ? Theme.colors.primary : Theme.colors.border
                                Column {
                                    anchors.centerIn: parent
                                    MusicNumber { anchors.horizontalCenter: parent.horizontalCenter; value: preset.modelData[0]; size: 22; color: preset.selected ? Theme.colors.primary : Theme.colors.text }
                                    MusicNumber { anchors.horizontalCenter: parent.horizontalCenter; value: preset.modelData[1]; size: 22; color: preset.selected ? Theme.colors.primary : Theme.colors.text }
                                }
                            }
                        }
                    }
                }
                Tappable {
                    id: custom
                    testId: win.tb("tap:ts-custom")
                    accessibilityLabel: "Custom"
                    hitSlop: 0
                    width: parent.width
                    height: 40
                    onPress: win.toggleCustom()
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius.md
                        color: Theme.colors.surfaceAlt
                        border.width: Theme.hairline
                        border.color: win.customOpen ? Theme.colors.primary : Theme.colors.border
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Custom"
                                color: win.customOpen ? Theme.colors.primary : Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                                font.weight: Font.DemiBold
                            }
                            Shape {
                                id: chevron
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 8
                                rotation: win.customOpen ? 180 : 0
                                ShapePath {
                                    strokeColor: win.customOpen ? Theme.colors.primary : Theme.colors.textDim
                                    strokeWidth: 1.8
                                    fillColor: "transparent"
                                    capStyle: ShapePath.RoundCap
                                    joinStyle: ShapePath.RoundJoin
                                    startX: 1; startY: 1.5
                                    PathLine { x: 6; y: 6.5 }
                                    PathLine { x: 11; y: 1.5 }
                                }
                            }
                        }
                    }
                }
            }
            Item {
                visible: win.customOpen
                width: win.landscape ? 140 : 264
                height: editor.implicitHeight
                Column {
                    id: editor
                    objectName: "view:ts-editor"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    StepButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        testId: "tap:" + win.tb("ts-num") + "-inc"
                        accessibilityLabel: "More beats"
                        icon: "plus"
                        onPress: win.apply(Math.min(20, win.beats() + 1), win.den())
                    }
                    Tappable {
                        anchors.horizontalCenter: parent.horizontalCenter
                        testId: "tap:" + win.tb("ts-num") + "-value"
                        accessibilityLabel: "Beats"
                        hitSlop: 4
                        width: Math.max(48, numerator.width)
                        height: 30
                        onPress: win.keypadOpen = true
                        MusicNumber { id: numerator; anchors.centerIn: parent; value: win.rec.beatsPerBar; size: 26 }
                    }
                    StepButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        testId: "tap:" + win.tb("ts-num") + "-dec"
                        accessibilityLabel: "Fewer beats"
                        icon: "minus"
                        onPress: win.apply(Math.max(1, win.beats() - 1), win.den())
                    }
                    Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 2; color: Theme.colors.text }
                    StepButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        testId: "tap:" + win.tb("ts-den") + "-inc"
                        accessibilityLabel: "Shorter beats"
                        icon: "plus"
                        onPress: win.apply(win.beats(), Console.nextDenominator(win.den()))
                    }
                    Item {
                        objectName: "tap:" + win.tb("ts-den") + "-value"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 48
                        height: 30
                        MusicNumber { anchors.centerIn: parent; value: win.rec.denominator; size: 26 }
                    }
                    StepButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        testId: "tap:" + win.tb("ts-den") + "-dec"
                        accessibilityLabel: "Longer beats"
                        icon: "minus"
                        onPress: win.apply(win.beats(), Console.previousDenominator(win.den()))
                    }
                }
            }
        }
    }

    NumPadModal {
        visible: win.keypadOpen && win.shown
        title: "Beats"
        initial: String(win.beats())
        maxLen: 2
        onSubmit: (text) => {
            const n = Console.beatsFromKeypad(text)
            if (n > 0) win.apply(n, win.den())
            win.keypadOpen = false
        }
        onClose: win.keypadOpen = false
    }
}
