// The metronome always at hand in the sidebar: the tempo (a press opens the keypad), slower, start
// or stop, faster. It acts on the shared transport, so every screen sees the same tempo.
import QtQuick
import QtQuick.Layouts
import Tarvello.Kit

Rectangle {
    id: pane
    objectName: "view:metronome-pane"
    property QtObject app: null
    readonly property QtObject transport: app && app.transport ? app.transport : null
    readonly property real bpm: transport ? transport.bpm : 120
    readonly property bool running: transport ? transport.running : false
    property bool keypadOpen: false

    implicitHeight: content.implicitHeight + 20
    color: "transparent"

    function nudge(step) {
        if (transport) transport.setMetronome({ bpm: app.paneNudged(bpm, step) })
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Theme.hairline
        color: Theme.colors.border
    }

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "Metronome"
                color: Theme.colors.textDim
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Layout.alignment: Qt.AlignBaseline
            }
            Item { Layout.fillWidth: true }
            Text {
                id: tempo
                objectName: "tap:metronome-pane-bpm"
                text: pane.app ? pane.app.paneTempoText(pane.bpm) : ""
                color: Theme.colors.text
                font.pixelSize: 20
                font.weight: Font.Bold
                opacity: tempoArea.pressed ? 0.6 : 1
                Accessible.role: Accessible.Button
                Accessible.name: "metronome-pane-bpm"
                Layout.alignment: Qt.AlignBaseline
                MouseArea {
                    id: tempoArea
                    anchors.fill: parent
                    anchors.margins: -8
                    onClicked: tempo.clicked()
                }
                function clicked() { pane.keypadOpen = true }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            PaneButton {
                objectName: "tap:slower"
                label: "Slower"
                icon: "minus"
                onActivated: pane.nudge(-1)
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                id: toggle
                objectName: "tap:" + (pane.running ? "stop-metronome" : "start-metronome")
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: pane.running ? Theme.colors.primary : Theme.colors.bg
                border.width: 1
                border.color: pane.running ? Theme.colors.primary : Theme.colors.border
                opacity: toggleArea.pressed ? 0.8 : 1
                Accessible.role: Accessible.Button
                Accessible.name: pane.running ? "Stop metronome" : "Start metronome"
                Icon {
                    anchors.centerIn: parent
                    name: pane.running ? "stop" : "play"
                    size: 18
                    color: pane.running ? Theme.colors.textOnAccent : Theme.colors.text
                }
                MouseArea { id: toggleArea; anchors.fill: parent; onClicked: toggle.clicked() }
                function clicked() { if (pane.transport) pane.transport.toggleMetronome() }
            }
            Item { Layout.fillWidth: true }
            PaneButton {
                objectName: "tap:faster"
                label: "Faster"
                icon: "plus"
                onActivated: pane.nudge(1)
            }
        }
    }

    // The tempo keypad: up to three digits and one decimal; the first key replaces the shown tempo.
    NumPadModal {
        id: keypad
        objectName: "sheet:metronome-pane-keypad"
        visible: pane.keypadOpen
        title: pane.app ? pane.app.text("metronome.bpm", "BPM") : ""
        initial: pane.app ? pane.app.paneTempoText(pane.bpm) : ""
        decimal: true
        intDigits: 3
        maxDecimals: 1
        replaceOnType: true
        onSubmit: (text) => {
            const bpm = pane.app.typedTempo(text)
            if (bpm !== undefined && bpm !== null && pane.transport) pane.transport.setMetronome({ bpm: bpm })
            pane.keypadOpen = false
        }
        onClose: pane.keypadOpen = false
    }

    component PaneButton: Rectangle {
        id: button
        property string label: ""
        property string icon: ""
        signal activated()
        // A row layout sizes its children from these: a plain width is lost at the first relayout.
        Layout.preferredWidth: 34
        Layout.preferredHeight: 34
        radius: 17
        color: "transparent"
        border.width: Theme.hairline
        border.color: Theme.colors.border
        opacity: area.pressed ? 0.6 : 1
        Accessible.role: Accessible.Button
        Accessible.name: label
        Icon {
            anchors.centerIn: parent
            name: button.icon
            size: 16
            color: Theme.colors.textDim
        }
        MouseArea { id: area; anchors.fill: parent; anchors.margins: -6; onClicked: button.clicked() }
        function clicked() { activated() }
    }
}
