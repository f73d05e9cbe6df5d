// The metronome's header pill: the tempo; a tap starts or stops the metronome, a long press types a
// tempo. While it runs, a small pendulum swings to the other side on every main beat.
import QtQuick
import Tarvello.Kit

Tappable {
    id: fab
    property QtObject app: null
    readonly property QtObject transport: app && app.transport ? app.transport : null
    readonly property real bpm: transport ? transport.bpm : 120
    readonly property bool running: transport ? transport.running : false
    readonly property real fabHeight: 34
    property bool keypadOpen: false
    // The pendulum's side, -1 or 1; 0 at rest.
    property int side: 0
    property real swing: 0

    accessibilityLabel: "Metronome"
    holdMs: 250
    width: pill.width
    height: fabHeight

    function tempoText(v) { return app ? app.paneTempoText(v) : String(Math.round(v)) }
    onPress: if (transport) transport.toggleMetronome()
    onLongPress: keypadOpen = true

    NumberAnimation {
        id: swingTo
        target: fab
        property: "swing"
        easing.type: Easing.InOutSine
    }
    Connections {
        target: fab.transport
        function onMainBeat() {
            if (!fab.running) return
            fab.side = fab.side > 0 ? -1 : 1
            swingTo.stop()
            swingTo.to = fab.side * 18
            swingTo.duration = Math.max(70, 60000 / fab.bpm / 2)
            swingTo.start()
        }
    }
    onRunningChanged: if (!running) {
        side = 0
        swingTo.stop()
        swingTo.to = 0
        swingTo.duration = 200
        swingTo.start()
    }

    Rectangle {
        id: pill
        objectName: "view:metronome-fab"
        width: row.width + 24
        height: fab.fabHeight
        radius: height / 2
        color: fab.running ? Theme.colors.primary : Theme.colors.surfaceAlt
        border.width: fab.running ? 0 : Theme.hairline
        border.color: Theme.colors.border
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Item {
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    visible: !fab.running
                    anchors.centerIn: parent
                    name: "play"
                    size: 14
                    color: Theme.colors.text
                }
                Item {
                    objectName: "view:metronome-pendulum"
                    visible: fab.running
                    anchors.fill: parent
                    rotation: fab.swing
                    transformOrigin: Item.Bottom
                    Rectangle {
                        x: (parent.width - width) / 2
                        width: 2
                        height: parent.height
                        radius: 1
                        color: Theme.colors.textOnAccent
                    }
                    Rectangle {
                        x: (parent.width - width) / 2
                        y: 2
                        width: 6
                        height: 4
                        radius: 1
                        color: Theme.colors.textOnAccent
                    }
                }
            }
            Text {
                objectName: "label:metronome-fab-bpm"
                anchors.verticalCenter: parent.verticalCenter
                text: fab.tempoText(fab.bpm)
                color: fab.running ? Theme.colors.textOnAccent : Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
        }
    }

    NumPadModal {
        objectName: "sheet:metronome-fab-keypad"
        visible: fab.keypadOpen
        title: "BPM"
        initial: fab.tempoText(fab.bpm)
        decimal: true
        maxLen: 5
        replaceOnType: true
        onSubmit: (text) => {
            // Rounded to 0.1 within 1..280, as the sidebar's keypad does.
            const typed = fab.app ? fab.app.typedTempo(text) : undefined
            if (typed !== undefined && typed !== null && fab.transport)
                fab.transport.setMetronome({ bpm: fab.app.paneNudged(typed, 0) })
            fab.keypadOpen = false
        }
        onClose: fab.keypadOpen = false
    }
}
