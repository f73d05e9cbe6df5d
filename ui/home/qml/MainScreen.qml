// The home screen (route "Home"): the metronome console in one of four layouts, every way of
// entering a tempo, the sheets behind the chips, the keyboard strip and the way to the other tools.
// All metronome state lives in the transport store; this screen only calls its actions.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome
import Tarvello.Piano
import Tarvello.Home
import Tarvello.Recording
import Tarvello.Devices

Item {
    id: homeRoot
    objectName: "view:home"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})  // the route's parameters
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject timer: app && app.metronomeUi ? app.metronomeUi : null
    readonly property QtObject tour: app && app.tour ? app.tour : null
    readonly property string tourPhase: tour ? tour.phase : "idle"
    readonly property bool tourRunning: tourPhase === "running" || tourPhase === "aborting"
    readonly property alias entry: homeConsole
    // Takes live with the program, so that one stopped as the screen goes away is still written.
    readonly property QtObject takes: app && app.homeTakes ? app.homeTakes : idleTakes
    HomeTakeFlow { id: idleTakes }
    // What the card's open request does once the card has closed.
    property var afterCard: null
    // In place of the keyboard strip while a take records: the level, the time since the start and the input.
    property Component recordingStrip: Component {
        Item {
            objectName: "view:recording-strip"
            Row {
                anchors.centerIn: parent
                spacing: 14
                RecordLevelWave {
                    id: levelWave
                    objectName: "view:record-level"
                    anchors.verticalCenter: parent.verticalCenter
                    RecordLevelFeed { active: true; onLevel: (peak) => levelWave.push(peak) }
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Rectangle { width: 8; height: 8; radius: 4; color: Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
                    RecElapsed { startedAtMs: homeRoot.app && homeRoot.app.takeRecorder ? homeRoot.app.takeRecorder.startedAtMs : 0 }
                }
                RecInputRow {
                    visible: homeRoot.app !== null && homeRoot.app.audioDevices !== undefined && homeRoot.app.audioDevices !== null
                    anchors.verticalCenter: parent.verticalCenter
                    compact: true
                    devices: homeRoot.app ? homeRoot.app.audioDevices || null : null
                }
            }
        }
    }

    // ---- Layout
    readonly property bool desktopMode: layout ? layout.isDesktop : true
    readonly property bool sidebarShown: layout ? layout.sidebarShown : true
    readonly property string layoutName: HomeLayouts.choose(desktopMode, layout ? layout.landscape : false, layout ? layout.squareWindow : false)
    // The navigator's practice banner lies over the top of this screen: the same height stays free.
    function present(v) { return v !== undefined && v !== null && v !== "" }
    readonly property QtObject practiceSession: app ? app.practiceSession || null : null
    readonly property QtObject planRun: app ? app.planRun || null : null
    readonly property bool sessionRuns: practiceSession !== null && present(practiceSession.sessionId) && present(practiceSession.pieceId)
    readonly property bool planRuns: planRun !== null && present(planRun.planId)
    readonly property real band: HomeLayouts.band(sessionRuns, planRuns, planRuns && planRun.done === true)
    readonly property real winW: Window.width > 0 ? Window.width : width
    readonly property real winH: Window.height > 0 ? Window.height : height
    readonly property var windowInfo: ({ width: winW, height: winH, sidebarWidth: sidebarShown ? Math.max(0, winW - width) : 0,
                                        topInset: 0, bottomInset: 0, phoneWindow: layout ? layout.phoneWindow : false, band: band,
                                        containerWidth: width, containerHeight: height - band })
    readonly property bool tunerRow: HomeLayouts.tunerRow(layoutName, windowInfo)
    readonly property var tallGeometry: HomeLayouts.tall(windowInfo, band > 0, homeConsole.pianoFolded, takes.recording)
    property real squareCanvas: 0
    function measureSquareCanvas(h) { if (Math.abs(h - squareCanvas) > 1) squareCanvas = h }
    readonly property var squareGeometry: HomeLayouts.square(windowInfo, tunerRow, takes.recording, squareCanvas)
    property int railColumns: 1
    property real heroHeight: 0
    function measureHero(h) { if (Math.abs(h - heroHeight) > 1) heroHeight = h }
    readonly property var desktopGeometry: HomeLayouts.desktop(width, winH, 0, railColumns, heroHeight)
    property bool wideDashboard: false
    // The rail's columns and the dashboard form flip with hysteresis: each reads its last value.
    function followWidth() {
        railColumns = HomeLayouts.railColumns(width, railColumns)
        wideDashboard = desktopMode && HomeLayouts.wideDashboard(width, wideDashboard)
    }
    onWidthChanged: followWidth()
    readonly property var landscapeGeometry: HomeLayouts.landscape(Math.max(0, width - 32), Math.max(0, height - band - 12))
    // The keys fold into the piano sheet: always in landscape, under the band, or without room.
    readonly property bool keysMustFold: layoutName === "landscape" || (layoutName === "tall" && tallGeometry.keysFold) || (layoutName !== "desktop" && layoutName !== "square" && band > 0)
    onKeysMustFoldChanged: if (!keysMustFold) pianoSheetOpen = false

    // Layout flips fade in.
    property string flipKey: layoutName + ":" + (layout ? layout.phoneWindow : false) + ":" + wideDashboard + ":" + railColumns
    onFlipKeyChanged: flipFade.restart()
    NumberAnimation { id: flipFade; target: layouts; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.InOutQuad }

    // ---- State of the mounted screen
    property string openSheetId: ""
    property bool percentPanelOpen: false
    property bool bpmPadOpen: false
    // The trainer field whose keypad is open ("" for none).
    property string accelField: ""
    onAccelFieldChanged: if (accelField !== "") { accelPadItem.field = accelField; accelField = "" }
    property string bpmPadInitial: ""
    property bool percentPadOpen: false
    property bool pianoSheetOpen: false
    property real sheetFade: 1
    property bool sheetClosing: false

    HomeConsole {
        id: homeConsole
        transport: homeRoot.transport
        tourPhase: homeRoot.tourPhase
        takeActive: homeRoot.takes.recording || homeRoot.takes.busy
        onStartTake: if (!homeRoot.takes.recording && !homeRoot.takes.busy) homeRoot.takes.start()
    }
    HomeKeysView {
        active: homeRoot.focused && !Overlays.keyboardClaimed
        onPressed: (name, shift) => homeConsole.key(name, shift)
    }
    // Space anywhere and the rest of the program stop the take through it.
    RecordingStopper {
        active: homeRoot.takes.recording && !homeRoot.takes.busy
        onStopRequested: homeRoot.takes.stop()
    }

    Component.onCompleted: {
        followWidth()
        HomeSheetPort.mount()
        mountedTakes = takes
        mountedTakes.mount()
        if (HomeIntent.seq !== 0) handleIntent()
        // The keyboard strip plays without delay.
        Piano.pianoSetup(Piano.tuningRefHz)
        Piano.pianoStopIfIdle()
    }
    Component.onDestruction: {
        HomeSheetPort.unmount()
        if (mountedTakes) mountedTakes.unmount()
    }
    property QtObject mountedTakes: null
    Connections {
        target: HomeSheetPort
        function onOpenRequested(sheet) { sheet === "timesig" ? homeRoot.openTimeSig() : homeRoot.openSheet(sheet) }
    }
    Connections {
        target: HomeIntent
        function onSeqChanged() { homeRoot.handleIntent() }
    }

    // ---- Actions
    function navigate(route, params) { if (app) app.navigator.navigate(route, params || {}) }
    function dockPressed(label) {
        const routes = { Scores: "Scores", Play: "Recording", Takes: "Projects", Journal: "Journal" }
        if (routes[label]) navigate(routes[label])
    }
    function openSheet(id) {
        if (id === "timesig") return openTimeSig()
        // The desktop rail shows the four panels already.
        if (desktopMode) return
        showSheet(id)
    }
    function showSheet(id) {
        if (openSheetId === id) return
        sheetFade = tourRunning ? 0 : 1
        openSheetId = id
        sheetClosing = false
        if (tourRunning) fadeInTimer.restart()
    }
    function openTimeSig() { showSheet("timesig") }
    function closeSheet() {
        if (tourRunning) return
        openSheetId = ""
    }
    function editTempo() {
        bpmPadInitial = homeConsole.bpmKeypadInitial()
        bpmPadOpen = true
    }
    function openPercentPanel() { percentPanelOpen = true }
    function openPianoSheet() { pianoSheetOpen = true }
    function handleIntent() {
        const f = HomeIntent.fields
        if (f.selectGroove !== undefined && transport) transport.selectGroove(f.selectGroove)
        if (f.drumsMode !== undefined && transport) transport.setGroove({ enabled: f.drumsMode })
        if (f.openSheet !== undefined) f.openSheet === "timesig" ? openTimeSig() : openSheet(f.openSheet)
        if (f.drumsPanel === true) showSheet("drums")
        else if ((f.drumsPanel === false || f.closeSheet === true) && openSheetId !== "" && !sheetClosing) {
            sheetClosing = true
            tourClose.restart()
        }
    }
    Timer { id: fadeInTimer; interval: homeRoot.openSheetId === "drums" ? 700 : 32; onTriggered: fadeIn.restart() }
    NumberAnimation { id: fadeIn; target: homeRoot; property: "sheetFade"; to: 1; duration: 156 }
    SequentialAnimation {
        id: tourClose
        NumberAnimation { target: homeRoot; property: "sheetFade"; to: 0; duration: 450 }
        ScriptAction { script: { homeRoot.openSheetId = ""; homeRoot.sheetClosing = false; resetFade.restart() } }
    }
    Timer { id: resetFade; interval: 32; onTriggered: homeRoot.sheetFade = 1 }

    // The tour's signals while it runs.
    onOpenSheetIdChanged: if (tourRunning && tour) tour.setSignal("homeSheet", openSheetId)
    readonly property bool grooveOn: transport && transport.metronome.groove ? transport.metronome.groove.enabled : false
    onGrooveOnChanged: if (tourRunning && tour) tour.setSignal("grooveOn", grooveOn)

    // ---- The layouts
    Item {
        id: layouts
        anchors { fill: parent; topMargin: homeRoot.band }
        Loader {
            anchors.fill: parent
            sourceComponent: homeRoot.layoutName === "desktop" ? desktopC : homeRoot.layoutName === "landscape" ? landscapeC
                           : homeRoot.layoutName === "square" ? squareC : tallC
        }
        Component { id: tallC; TallHome { home: homeRoot } }
        Component { id: squareC; SquareHome { home: homeRoot } }
        Component { id: desktopC; DesktopHome { home: homeRoot } }
        Component { id: landscapeC; Item { LandscapeHome { x: 16; y: 6; width: parent.width - 32; height: parent.height - 12; home: homeRoot } } }
    }

    // The typed digits: a pill 48 pixels below the top that lets touches through.
    // On the desktop it stands over the hero's middle, clear of the record button at its right.
    Rectangle {
        objectName: "view:typed-tempo"
        visible: homeConsole.typed !== ""
        x: homeRoot.desktopMode ? 12 + (homeRoot.desktopGeometry.heroWidth - width) / 2 : (parent.width - width) / 2
        y: 48 - height / 2 + 20
        height: 40
        width: typedRow.implicitWidth + 32
        radius: 20
        color: Qt.rgba(0.09, 0.09, 0.11, 0.92)
        border.width: 1; border.color: Theme.colors.primaryDim
        Row {
            id: typedRow
            anchors.centerIn: parent
            spacing: 8
            Text { text: homeConsole.typed; color: Theme.colors.text; font.pixelSize: 22; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "BPM \u23ce"; color: Theme.colors.textDim; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    // On the desktop it opens inside the hero column, leaving the rail as it is.
    TempoPercentPanel {
        home: homeRoot
        x: homeRoot.desktopMode ? 12 : 0
        y: homeRoot.desktopMode ? homeRoot.band + 12 : 0
        width: homeRoot.desktopMode ? homeRoot.desktopGeometry.heroWidth : parent.width
        height: homeRoot.desktopMode ? parent.height - homeRoot.band - 24 : parent.height
        open: homeRoot.percentPanelOpen
        landscape: homeRoot.layoutName === "landscape"
        onClose: homeRoot.percentPanelOpen = false
        onTypePercent: homeRoot.percentPadOpen = true
    }

    HomeSheet {
        home: homeRoot
        sheet: homeRoot.openSheetId === "timesig" ? "" : homeRoot.openSheetId
        onClose: homeRoot.closeSheet()
    }

    TimeSignatureWindow {
        visible: homeRoot.openSheetId === "timesig"
        transport: homeRoot.transport
        landscape: homeRoot.layoutName === "landscape"
        onClose: homeRoot.closeSheet()
    }

    NumPadModal {
        visible: homeRoot.bpmPadOpen
        title: "BPM"
        initial: homeRoot.bpmPadInitial
        decimal: true
        intDigits: 3
        maxDecimals: 1
        replaceOnType: true
        onSubmit: (text) => { homeConsole.submitBpmKeypad(text); homeRoot.bpmPadOpen = false }
        onClose: homeRoot.bpmPadOpen = false
    }
    NumPadModal {
        visible: homeRoot.percentPadOpen
        title: "Tempo %"
        initial: homeRoot.transport ? String(Math.round(homeRoot.transport.metronome.tempoPercent)) : "100"
        intDigits: 3
        replaceOnType: true
        onSubmit: (text) => { homeConsole.submitPercentKeypad(text); homeRoot.percentPadOpen = false }
        onClose: homeRoot.percentPadOpen = false
    }

    AccelPad {
        id: accelPadItem
        transport: homeRoot.transport
    }
    TimesUpToast {
        anchors.fill: parent
        trigger: homeRoot.timer ? homeRoot.timer.timesUpTrigger : 0
        total: homeRoot.timer ? homeRoot.timer.total : 0
        big: homeRoot.desktopMode
    }

    TakeSavedCard {
        take: homeRoot.takes.lastTake
        songs: homeRoot.app && homeRoot.app.takes ? homeRoot.app.takes.songs() : []
        songId: homeRoot.takes.pickedSong
        formatDuration: (sec) => homeConsole.durationText(sec)
        onChangeName: (name) => { if (homeRoot.takes.lastTake) homeRoot.takes.lastTake = Object.assign({}, homeRoot.takes.lastTake, { name: name }) }
        onClose: (done) => {
            const t = homeRoot.takes.lastTake
            if (t && homeRoot.app && homeRoot.app.takes) homeRoot.app.takes.rename(t.id, t.name)
            homeRoot.takes.lastTake = null
            if (done && t) { homeRoot.afterCard = t.id; openTakeFallback.restart() }
        }
        onDismissed: if (homeRoot.afterCard !== null) homeRoot.openTake()
        onDiscard: {
            const t = homeRoot.takes.lastTake
            if (t && homeRoot.app && homeRoot.app.takes) homeRoot.app.takes.discard(t.id, t.uri)
            homeRoot.takes.lastTake = null
        }
        onPickSong: (id) => { const t = homeRoot.takes.lastTake; if (t && homeRoot.app.takes) homeRoot.app.takes.pickSong(t.id, id); homeRoot.takes.pickedSong = id }
        onCreateSong: (title) => { const t = homeRoot.takes.lastTake; if (t && homeRoot.app.takes) homeRoot.takes.pickedSong = homeRoot.app.takes.createSong(t.id, title) }
    }
    Timer { id: openTakeFallback; interval: 1500; onTriggered: homeRoot.openTake() }
    function openTake() {
        openTakeFallback.stop()
        const id = homeRoot.afterCard
        homeRoot.afterCard = null
        if (id !== null && id !== undefined && id !== "") navigate("Projects", { openTakeId: id })
    }

    AdaptiveSheet {
        visible: homeRoot.pianoSheetOpen
        title: "Piano"
        objectName: "tap:backdrop-piano"
        onClose: homeRoot.pianoSheetOpen = false
        PrimaryButton { label: "Open full piano"; onPress: { homeRoot.pianoSheetOpen = false; homeRoot.navigate("Piano") } }
        MiniKeyboardStrip {
            width: parent ? parent.width : 300
            keyHeight: homeRoot.desktopMode ? 170 : homeRoot.layoutName === "landscape" ? 112 : 150
            sheet: true
            onCollapse: homeRoot.pianoSheetOpen = false
            onExpand: { homeRoot.pianoSheetOpen = false; homeRoot.navigate("Piano") }
        }
    }
}
