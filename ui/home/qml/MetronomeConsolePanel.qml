// The metronome console as the studio's side panel: the landscape console sized to the panel, and
// over the panel what it asks for: a settings card, the time signature window, the trainer keypad,
// the BPM and practice-tempo keypads; the gear and the tuner strip open their screens.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome
import Tarvello.Home

Item {
    id: panel
    property QtObject app: null
    property QtObject layout: null
    property bool embedded: true
    property bool focused: false
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject timer: app && app.metronomeUi ? app.metronomeUi : null
    // Until the host has laid the panel out.
    readonly property real panelW: width > 0 ? width : 1136
    readonly property real panelH: height > 0 ? height : 390
    readonly property var g: HomeLayouts.panelConsole(panelW, panelH)
    readonly property var tb: console_.tb

    property string sheetId: ""
    property bool timeSigOpen: false
    property bool bpmPadOpen: false
    property string bpmPadInitial: ""
    property bool percentPadOpen: false

    objectName: "view:studio-metronome-panel"

    HomeConsole { id: entry; transport: panel.transport }

    function navigate(route) { if (app && app.navigator) app.navigator.navigate(route, {}) }
    function editTempo() {
        bpmPadInitial = entry.bpmKeypadInitial()
        bpmPadOpen = true
    }

    LandscapeConsole {
        id: console_
        anchors.fill: parent
        context: "panel"
        g: panel.g
        showTopBand: panel.g.showTopBand
        transport: panel.transport
        timer: panel.timer
        tuner: panel.app && panel.app.tuner ? panel.app.tuner : null
        entry: entry
        onOpenSheet: (id) => { if (id === "timesig") panel.timeSigOpen = true; else panel.sheetId = id }
        onOpenTimeSig: panel.timeSigOpen = true
        onEditTempo: panel.editTempo()
        onOpenTempoPct: panel.percentPadOpen = true
        onOpenSettings: panel.navigate("Settings")
        onOpenTuner: panel.navigate("Tuner")
    }

    // The settings card over the panel, closed by its backdrop.
    Item {
        anchors.fill: parent
        visible: panel.sheetId !== ""
        z: 10
        Tappable {
            anchors.fill: parent
            testId: panel.tb("tap:backdrop-config-sheet")
            accessibilityLabel: "Close"
            hitSlop: 0
            onPress: panel.sheetId = ""
            Rectangle { width: parent.width; height: parent.height; color: Qt.rgba(0, 0, 0, 0.5) }
        }
        ConsoleSheetCard {
            anchors.centerIn: parent
            width: panel.g.sheetWidth
            maxHeight: panel.g.sheetMaxHeight
            tb: panel.tb
            onClose: panel.sheetId = ""
            MetronomeSheetBody {
                width: parent ? parent.width : 0
                which: panel.sheetId
                landscape: true
                transport: panel.transport
                timer: panel.timer
                navigator: panel.app ? panel.app.navigator : null
                onOpenConfig: (which) => panel.sheetId = which
                onEditTempo: panel.editTempo()
                onClose: panel.sheetId = ""
                onAccelPad: (field) => accelPad.field = field
            }
        }
    }

    TimeSignatureWindow {
        visible: panel.timeSigOpen
        transport: panel.transport
        landscape: true
        tb: panel.tb
        onClose: panel.timeSigOpen = false
    }
    AccelPad { id: accelPad; transport: panel.transport }
    NumPadModal {
        visible: panel.bpmPadOpen
        title: "BPM"
        initial: panel.bpmPadInitial
        decimal: true
        intDigits: 3
        maxDecimals: 1
        replaceOnType: true
        onSubmit: (text) => { entry.submitPanelBpmKeypad(text); panel.bpmPadOpen = false }
        onClose: panel.bpmPadOpen = false
    }
    NumPadModal {
        visible: panel.percentPadOpen
        title: "Tempo %"
        initial: panel.transport ? String(Math.round(panel.transport.metronome.tempoPercent)) : "100"
        intDigits: 3
        replaceOnType: true
        onSubmit: (text) => { entry.submitPercentKeypad(text); panel.percentPadOpen = false }
        onClose: panel.percentPadOpen = false
    }
}
