// The body of a chord chart: two toolbars (transport, bars, loop and tempo; key, style, mixer,
// count-in, bar numbers, bars per row, fit and zoom), the title and composer in the chart font, and
// the rows of bars on the paper. A tap on a bar starts there, a sideways drag over bars sets a loop.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.BandPlay
import Tarvello.ChartView
import Tarvello.ScorePrint
import Tarvello.ScoreTakes

Rectangle {
    id: view
    property QtObject app: null
    // Which of the window's layouts shows the view: a switch re-makes it, and playing goes on.
    property bool desktopLayout: true
    property string uri: ""
    property string scoreId: ""
    property bool panelCompact: false
    // The side panel's header, placed at the start of the second toolbar.
    property Component panelHead: null
    property string context: "score"
    property bool canClose: false
    // Whoever shows the view can file an edited copy (the score viewer); else imported charts are edited in place.
    property bool canFork: false
    readonly property alias store: store
    readonly property bool wide: width >= 900
    // Narrow windows show the transport as symbols; the names stay the controls' labels.
    readonly property bool compact: width < 600
    signal backRequested()
    // Whoever shows the view takes new scores in (the score viewer): the add button shows then.
    property bool canAdd: false
    signal addRequested()
    // An imported chart to be edited as a copy; the score viewer makes the copy and opens it.
    signal editForkRequested()

    objectName: "view:ireal-chart"
    color: Theme.colors.surface
    focus: true

    property bool stylePickerOpen: false
    property bool mixerOpen: false
    property bool keyPickerOpen: false
    property bool tempoPadOpen: false
    property bool editChoiceOpen: false
    property bool meterSheetOpen: false
    property bool exportOpen: false
    property int editorFocus: 0
    readonly property bool editing: store.editing
    readonly property QtObject library: app && app.scores ? app.scores : null

    // The record handler (the button, "r" in edit mode): a running take stops; otherwise playback
    // stops and a take starts.
    function pressRecord() {
        if (!rec.available) return
        if (!rec.active && (store.playing || store.countingIn)) store.stop()
        rec.toggle()
    }
    function startEdit() {
        store.stop()
        if (store.requestEdit() === "ask") editChoiceOpen = true
        else editorFocus += 1
    }
    // A chart just made (a new chart, an edited copy) opens in the editor at bar 1.
    function maybeEditOnLoad() {
        if (store.loadState === "ok" && library && scoreId !== "" && library.consumeEditRequest(scoreId)) {
            store.enterEditAtStart()
            editorFocus += 1
        }
    }

    ChartViewStore {
        id: store
        uri: view.uri
        layoutMode: view.desktopLayout ? "desktop" : "phone"
        transport: view.app && view.app.transport ? view.app.transport : null
        settings: view.app && view.app.settings ? view.app.settings : null
        viewWidth: view.width
        gridWidth: gridArea.width
        scrollHeight: scroller.height
        gridTop: gridArea.y
        onScrollRequested: scroller.contentY = Math.max(0, Math.min(store.scrollTarget, scroller.contentHeight - scroller.height))
        onSaveFailed: (message) => { if (view.app && view.app.alerts) view.app.alerts.alertFromQml("Tarvello", message, []) }
        // The mixer's strips follow the style, and reach the voices once they exist.
        onBandChanged: BandMixer.applyMixerToEngine(store.styleId)
        onVoicesPrepared: BandMixer.applyMixerToEngine(store.styleId)
        onChartChanged: view.maybeEditOnLoad()
        recording: rec
        onRecordWanted: view.pressRecord()
        onTapTempoWanted: if (view.app && view.app.performCommand) view.app.performCommand("met.tap")
    }
    onScoreIdChanged: maybeEditOnLoad()

    // Takes over the chart: recorded with the click or the band, drawn under the bars they cover.
    ScoreRecording {
        id: rec
        uri: view.uri
        scoreId: view.scoreId
        title: store.title !== "" ? store.title : "Scores"
        measures: store.barCount >= 0 ? store.recordingMeasures() : null
        bpm: store.tempo
        beatsPerBar: store.beatsPerBar
        denominator: store.noteValue
        arrangerOn: store.bandActive
        styleId: store.styleId
        feel: store.feel
        constantEighths: store.constantEighths
        extensions: store.extensions
        startBar: store.startBar >= 0 && store.startBar < store.barCount ? store.startBar : 0
        enabled: store.loadState === "ok" && store.barCount > 0
        context: view.context === "panel" ? "panel" : ""
        focused: true
    }
    property bool takesOpen: false

    readonly property QtObject tour: app && app.tour ? app.tour : null
    readonly property bool tourActive: tour !== null && tour.active === true
    // During the tour: four bars after the first beat, the tour may go on.
    Timer {
        id: fourBars
        interval: 50
        repeat: true
        running: view.tourActive && store.playing && !fired
        property bool fired: false
        property double startedAt: 0
        onRunningChanged: if (running && startedAt === 0) startedAt = Date.now()
        onTriggered: {
            const barSec = store.beatsPerBar * 4 / store.noteValue * 60 / store.tempo
            if (Date.now() - startedAt >= 4 * barSec * 1000) { fired = true; view.tour.setSignal("chartFourBars", true) }
        }
    }
    Connections {
        target: store
        function onPlayChanged() {
            if (view.tourActive) view.tour.setSignal("chartPlaying", store.playing)
            if (store.playing && view.tourActive && fourBars.startedAt === 0) {
                fourBars.fired = false
                view.tour.setSignal("chartFourBars", false)
            }
            if (!store.playing) fourBars.startedAt = 0
        }
    }
    Component.onDestruction: store.saveNow()
    // The tour's quiet-down stops a band that plays (its fade is the tour's own, on the whole output).
    Connections {
        target: ScoreIntent
        function onSeqChanged() { if (ScoreIntent.seq !== 0 && ScoreIntent.fields.stop === true && (store.playing || store.countingIn)) store.stop() }
    }

    Keys.onPressed: (e) => {
        if (Overlays.keyboardClaimed) return
        if (store.editing) {
            // In edit mode the bar keys step eighths (with Shift bars); Escape leaves edit mode.
            if (store.editorKey(e.key, false, false, false, (e.modifiers & Qt.ShiftModifier) !== 0) !== "") e.accepted = true
            return
        }
        if (e.key === Qt.Key_Space) { store.togglePlay(); e.accepted = true }
        else if (e.key === Qt.Key_Left) { store.stepBar(-1); e.accepted = true }
        else if (e.key === Qt.Key_Right) { store.stepBar(1); e.accepted = true }
        else if (e.key === Qt.Key_Up) { store.stepRow(-1); e.accepted = true }
        else if (e.key === Qt.Key_Down) { store.stepRow(1); e.accepted = true }
    }

    component Tool: Tappable {
        id: tool
        property string text: ""
        property string symbol: ""
        property string detail: ""
        property bool selected: false
        property bool dim: false
        // Shown in place of the name at every width.
        property bool symbolOnly: false
        // The name it shows in its other state: it keeps the wider one's width, so what stands after it
        // on the toolbar (the record button) never moves under the pointer.
        property string otherText: ""
        accessibilityLabel: text
        implicitWidth: Math.max(36, Math.ceil(label.implicitWidth + Math.max(0, other.advanceWidth - nameText.implicitWidth)) + 20)
        TextMetrics { id: other; font: nameText.font; text: tool.otherText }
        implicitHeight: 34
        opacity: disabled ? 0.4 : 1
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: tool.selected ? Theme.colors.surfaceAlt : "transparent"
            border.width: 1
            border.color: tool.selected ? Theme.colors.primary : Theme.colors.border
        }
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Text {
                id: nameText
                text: (view.compact || tool.symbolOnly) && tool.symbol !== "" ? tool.symbol : tool.text
                color: tool.selected ? Theme.colors.primary : Theme.colors.text
                opacity: tool.dim ? 0.5 : 1
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                visible: tool.detail !== ""
                text: tool.detail
                color: Theme.colors.textDim
                font.pixelSize: 13
            }
        }
    }

    Column {
        id: bars
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 6
        Flow {
            id: firstBar
            objectName: "view:chart-toolbar"
            visible: !view.panelCompact
            width: parent.width
            spacing: 6
            Tool { visible: view.canClose; text: "Close"; symbol: "✕"; testId: "tap:chart-close"; onPress: view.backRequested() }
            Tool {
                text: store.playing || store.countingIn ? "Pause" : "Play"
                symbol: store.playing || store.countingIn ? "❚❚" : "▶"
                otherText: view.compact ? (store.playing || store.countingIn ? "▶" : "❚❚") : (store.playing || store.countingIn ? "Play" : "Pause")
                testId: "tap:chart-play"
                tourAnchor: "chartPlay"
                selected: store.playing
                disabled: store.barCount === 0 || rec.active
                onPress: store.togglePlay()
            }
            Tool { text: "Stop"; symbol: "■"; testId: "tap:chart-stop"; onPress: store.stop() }
            Tool { visible: !view.editing; text: "Previous bar"; symbol: "‹"; testId: "tap:start-bar-prev"; onPress: store.stepBar(-1) }
            Tool { visible: !view.editing; text: "Next bar"; symbol: "›"; testId: "tap:start-bar-next"; onPress: store.stepBar(1) }
            // Outside edit mode only; there the "r" key still records.
            ScoreRecButton {
                visible: rec.available && !view.editing
                state: rec.state
                onPress: view.pressRecord()
            }
            ScoreTakeChip {
                visible: rec.available && rec.takes.length > 0 && !view.editing
                rec: rec
                open: view.takesOpen
                onPress: view.takesOpen = !view.takesOpen
            }
            Tool {
                visible: store.loopFirst >= 0
                text: "Loop " + (store.loopFirst + 1) + "–" + (store.loopLast + 1)
                detail: "×"
                testId: "tap:chart-loop-clear"
                selected: true
                onPress: store.clearLoop()
            }
            Tool {
                text: "♩ = " + Math.round(store.tempo)
                testId: "tap:chart-tempo"
                onPress: view.tempoPadOpen = true
            }
            Tool {
                visible: !!(view.app && view.app.transport)
                text: "Metronome"
                symbol: "♩"
                testId: "tap:chart-metronome"
                selected: !!(view.app && view.app.transport && view.app.transport.running)
                onPress: view.app.transport.toggleMetronome()
            }
        }
        Flow {
            id: secondBar
            objectName: "view:chart-toolbar-2"
            width: parent.width
            spacing: 6
            Loader {
                active: view.panelCompact && view.panelHead !== null
                visible: active
                sourceComponent: view.panelHead
                width: item ? Math.min(item.implicitWidth, secondBar.width) : 0
                height: 34
            }
            Tool {
                id: keyButton
                visible: !view.editing
                text: "Key"
                detail: store.keyText
                testId: "tap:chart-key"
                onPress: { store.stop(); view.keyPickerOpen = true }
            }
            Tool {
                visible: store.transposition !== 0 && !view.editing
                text: (store.transposition > 0 ? "+" : "−") + Math.abs(store.transposition) + " · reset"
                testId: "tap:chart-transpose-reset"
                disabled: store.playing
                onPress: store.resetTransposition()
            }
            Tool {
                id: styleChip
                visible: store.bandAvailable && !view.editing
                text: "Style"
                // What plays first; a chosen style the band cannot play in this meter after it.
                detail: store.heardStyleLabel + (store.styleFits ? "" : " \u00b7 " + store.styleLabel + ": Not available in " + store.meterText)
                dim: !store.styleFits
                testId: "tap:chart-style"
                tourAnchor: "chartStyleChip"
                onPress: view.stylePickerOpen = true
            }
            Tool {
                id: mixerChip
                visible: store.bandAvailable && !view.editing
                text: "Mixer"
                testId: "tap:chart-mixer"
                tourAnchor: "chartMixerChip"
                selected: view.mixerOpen
                onPress: view.mixerOpen = true
            }
            Tool {
                visible: !view.panelCompact && !view.editing
                text: "Export"
                testId: "tap:chart-export"
                disabled: store.loadState !== "ok"
                onPress: { store.stop(); view.exportOpen = true }
            }
            ScoreCountInChip {
                visible: !view.panelCompact && !view.editing
                value: store.countInBars
                onChange: (bars) => store.countInBars = bars
            }
            Tool {
                text: view.editing ? "Done" : "Edit chart"
                testId: view.editing ? "tap:chart-edit-done" : "tap:chart-edit"
                selected: view.editing
                disabled: store.loadState !== "ok"
                onPress: view.editing ? store.leaveEdit() : view.startEdit()
            }
            Tool { visible: view.editing; text: "Undo"; symbol: "↺"; symbolOnly: true; testId: "tap:chart-undo"; disabled: !store.canUndo; onPress: store.undo() }
            Tool { visible: view.editing; text: "Redo"; symbol: "↻"; symbolOnly: true; testId: "tap:chart-redo"; disabled: !store.canRedo; onPress: store.redo() }
            Tool {
                text: "#"
                detail: store.barNumbers
                testId: "tap:chart-barnums"
                onPress: store.cycleBarNumbers()
            }
            Row {
                visible: view.height > 420 && !store.narrowEdit
                spacing: 4
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Bars"; color: Theme.colors.textDim; font.pixelSize: 13 }
                Tool { text: "−"; testId: "tap:chart-bars-minus"; disabled: store.barsPerRow <= 1; onPress: store.barsPerRow = store.barsPerRow - 1 }
                Text { anchors.verticalCenter: parent.verticalCenter; text: store.barsPerRow; color: Theme.colors.text; font.pixelSize: 14 }
                Tool { text: "+"; testId: "tap:chart-bars-plus"; disabled: store.barsPerRow >= 8; onPress: store.barsPerRow = store.barsPerRow + 1 }
            }
            Tool { text: "Fit"; testId: "tap:chart-fit"; selected: store.fit; onPress: store.toggleFit() }
            Tool {
                visible: !store.fit && Math.abs(store.zoom - 1) > 0.001
                text: Math.round(store.zoom * 100) + "% · reset"
                testId: "tap:chart-zoom-reset"
                onPress: store.zoom = 1
            }
            Tappable {
                visible: view.canAdd && !view.editing
                testId: "tap:chart-add"
                accessibilityLabel: "Add score"
                width: 36; height: 34
                onPress: view.addRequested()
                Rectangle { anchors.fill: parent; radius: 8; color: "transparent"; border.width: 1; border.color: Theme.colors.border }
                Icon { anchors.centerIn: parent; name: "plus"; size: 18; color: Theme.colors.text }
            }
        }
    }

    Column {
        id: recStrips
        anchors { left: parent.left; right: parent.right; top: bars.bottom; margins: 8 }
        spacing: 6
        ScoreRecError { rec: rec; width: parent.width }
        ScoreRecBar { rec: rec; width: parent.width; sourceLabel: rec.arrangerOn && rec.styleId !== "" ? "Arranger" : "Click" }
        ScoreTakeList { rec: rec; width: parent.width; visible: view.takesOpen && rec.takes.length > 0 }
    }

    Flickable {
        id: scroller
        objectName: "view:chart-scroll"
        anchors { left: parent.left; right: parent.right; top: recStrips.bottom; bottom: editor.visible ? editor.top : parent.bottom; topMargin: 8 }
        clip: true
        contentWidth: width
        contentHeight: page.height
        interactive: !store.fit && !gridMouse.dragging
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: page
            width: scroller.width
            height: Math.max(scroller.height, content.y + content.height + 32)
            // Painted items hold a picture of their whole size: the paper, the grid and the take lane
            // cover two screens, the one in view and half a screen either side, moved half a screen at
            // a time.
            readonly property real step: Math.max(200, scroller.height)
            readonly property real windowTop: Math.max(0, Math.floor((scroller.contentY - step / 2) / (step / 2)) * (step / 2))
            readonly property real windowHeight: 2 * step
            ChartPaper {
                objectName: "view:chart-paper"
                y: Math.min(page.windowTop, Math.max(0, page.height - height))
                width: parent.width
                height: Math.min(page.height, page.windowHeight)
                viewTop: y
                pageHeight: page.height
            }
            // A tap on the paper beside the bars leaves the chord field, so the editor's own keys
            // (space, r, t, Escape) reach the view.
            TapHandler { onTapped: view.forceActiveFocus() }
        }
        Column {
            id: content
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 6
            visible: store.loadState === "ok"
            Text {
                objectName: "label:chart-title"
                visible: !store.narrowEdit
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: store.title
                font.family: store.chartFont
                font.pixelSize: 34 * Math.min(1, Math.max(0.6, store.scale))
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 20
                maximumLineCount: 2
                wrapMode: Text.Wrap
                color: "#1A140C"
            }
            Rectangle { visible: !store.narrowEdit; anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 2; color: "#E7B24C" }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: store.composer !== "" && !store.narrowEdit
                text: store.composer
                font.family: store.chartFont
                font.pixelSize: 15
                color: "#4A4030"
            }
            Item {
                id: gridArea
                width: parent.width
                height: store.gridHeight
                // The paper's window in the grid's frame.
                readonly property real windowTop: Math.max(0, Math.min(height, page.windowTop - content.y - y))
                readonly property real windowHeight: Math.max(0, Math.min(height - windowTop, page.windowTop + page.windowHeight - content.y - y - windowTop))
                ChartGrid {
                    id: grid
                    objectName: "view:chart-grid"
                    y: gridArea.windowTop
                    width: parent.width
                    height: gridArea.windowHeight
                    viewTop: y
                    store: store
                }
                ScoreWaveLane {
                    objectName: "view:chart-take-lane"
                    // Nothing to draw holds no picture.
                    visible: runCount > 0
                    y: gridArea.windowTop
                    width: parent.width
                    height: gridArea.windowHeight
                    viewTop: y
                    recording: rec
                    perRow: store.barsPerRow
                    rowH: store.rowPitch
                    scale: store.scale
                    gutter: store.barCount > 0 ? store.barRect(0).x : 0
                }
                MouseArea {
                    id: gridMouse
                    objectName: "area:chart-grid"
                    anchors.fill: parent
                    property point pressAt
                    property bool dragging: false
                    property int dragFirst: -1
                    property double lastTap: 0
                    // Once a sideways drag is taken the page no longer scrolls under it.
                    preventStealing: dragging
                    // A press on the chart gives it the keys (the pane beside it may hold them).
                    onPressed: (m) => {
                        pressAt = Qt.point(m.x, m.y); dragging = false; dragFirst = store.barAt(m.x, m.y)
                        if (!store.editing) view.forceActiveFocus()
                    }
                    onPositionChanged: (m) => {
                        const dx = m.x - pressAt.x, dy = m.y - pressAt.y
                        if (!dragging && Math.abs(dx) > 8 && Math.abs(dx) > 1.5 * Math.abs(dy)) dragging = true
                    }
                    onReleased: (m) => {
                        const bar = store.barAt(m.x, m.y)
                        if (dragging) {
                            if (dragFirst >= 0 && bar >= 0) store.setLoop(Math.min(dragFirst, bar), Math.max(dragFirst, bar))
                        } else if (bar >= 0 && store.editing) {
                            const r = store.barRect(bar)
                            store.placeCursor(bar, Math.floor((m.x - r.x) / Math.max(1, r.width) * store.eighthsOfBar(bar)))
                            view.editorFocus += 1
                        } else if (bar >= 0) {
                            const now = Date.now()
                            if (now - lastTap < 300) { store.fit = false; store.zoom = 1 }
                            lastTap = now
                            store.tapBar(bar)
                        }
                        dragging = false
                    }
                    onCanceled: dragging = false
                    onWheel: (w) => {
                        if (w.modifiers & Qt.ControlModifier) { store.zoom = store.scale * (1 - 0.01 * w.angleDelta.y / 8); w.accepted = true }
                        else w.accepted = false
                    }
                }
            }
        }
    }

    Spinner { anchors.centerIn: scroller; visible: store.loadState === "loading" && view.uri !== "" }
    Text {
        objectName: "label:chart-error"
        anchors.centerIn: scroller
        visible: store.loadState === "error" || view.uri === ""
        text: "Could not render this score."
        color: Theme.colors.textDim
        font.pixelSize: 16
    }
    Rectangle {
        visible: store.loadingTrack
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
        width: pill.implicitWidth + 28
        height: 34
        radius: 17
        color: Theme.colors.surfaceAlt
        Text { id: pill; anchors.centerIn: parent; text: "Loading track…"; color: Theme.colors.text; font.pixelSize: 14 }
    }

    StylePicker {
        visible: view.stylePickerOpen
        anchorItem: styleChip
        value: store.styleId
        suggested: store.suggestedStyle
        meter: store.meterText
        grouping: store.grouping
        feel: store.feel
        constantEighths: store.constantEighths
        extensions: store.extensions
        onPick: (id) => store.setStyle(id)
        onFeelPicked: (f) => store.setFeel(f)
        onConstantEighthsPicked: (on) => store.setConstantEighths(on)
        onExtensionsPicked: (on) => store.setExtensions(on)
        onClose: view.stylePickerOpen = false
    }

    MixerPanel {
        store: BandMixer
        visible: view.mixerOpen
        hasTakes: rec.takes.length > 0
        takesLoadFailed: rec.loadError
        anchorItem: mixerChip
        onClose: view.mixerOpen = false
    }

    KeyPicker {
        visible: view.keyPickerOpen
        store: store
        anchorItem: keyButton
        onPick: (semitones) => { store.transposition = semitones; view.keyPickerOpen = false }
        onClose: view.keyPickerOpen = false
    }

    EditorPanel {
        id: editor
        visible: view.editing
        store: store
        app: view.app
        focusCounter: view.editorFocus
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        onMeterWanted: view.meterSheetOpen = true
    }

    MeterSheet {
        visible: view.meterSheetOpen
        store: store
        anchorItem: editor
        onClose: view.meterSheetOpen = false
    }

    AdaptiveSheet {
        objectName: "view:chart-edit-choice"
        visible: view.editChoiceOpen
        title: "Edit chart"
        desktopWidth: 340
        onClose: view.editChoiceOpen = false
        Column {
            width: 300
            spacing: 10
            Text { text: "This chart was imported."; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
            Repeater {
                model: [
                    { id: "in-place", label: "Edit", hint: "Edit this chart directly — it becomes yours to edit." }].concat(view.canFork ? [
                    { id: "copy", label: "Edit a copy", hint: "Editing creates a copy in your library — the imported original stays intact." }] : [])
                delegate: Tappable {
                    required property var modelData
                    width: parent.width
                    height: choiceText.implicitHeight + 20
                    testId: "tap:chart-edit-" + modelData.id
                    accessibilityLabel: modelData.label
                    onPress: {
                        view.editChoiceOpen = false
                        if (modelData.id === "copy") view.editForkRequested()
                        else { store.editInPlace(); view.editorFocus += 1 }
                    }
                    Rectangle { anchors.fill: parent; radius: Theme.radius.md; color: Theme.colors.surfaceAlt; border.width: 1; border.color: Theme.colors.border }
                    Column {
                        id: choiceText
                        x: 12
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { text: modelData.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text { width: parent.width; wrapMode: Text.Wrap; text: modelData.hint; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    }
                }
            }
            PrimaryButton { label: "Cancel"; onPress: view.editChoiceOpen = false }
        }
    }

    ChartExportSheet {
        id: exportSheet
        visible: view.exportOpen
        app: view.app
        store: store
        onClose: if (!exportSheet.busy) view.exportOpen = false
        pdfAvailable: true
        onPdfWanted: (name) => { pdfLater.name = name; pdfLater.restart() }
    }
    // The export sheet closes first; the preview follows a moment later.
    Timer {
        id: pdfLater
        interval: 350
        property string name: ""
        onTriggered: view.pdfOpen = true
    }
    property bool pdfOpen: false
    ChartViewPrintSource { id: printSource; view: store }
    ScorePdfPreviewSheet {
        visible: view.pdfOpen
        app: view.app
        scoreTitle: store.title !== "" ? store.title : "Scores"
        fileName: pdfLater.name !== "" ? pdfLater.name : (store.title !== "" ? store.title : "Chart")
        source: printSource
        onClose: view.pdfOpen = false
    }

    NumPadModal {
        visible: view.tempoPadOpen
        title: "BPM"
        initial: store.tempo.toFixed(1)
        decimal: true
        maxDecimals: 1
        replaceOnType: true
        onSubmit: (text) => {
            const bpm = parseFloat(String(text).replace(",", "."))
            if (bpm > 0) store.setTempo(bpm)
            view.tempoPadOpen = false
        }
        onClose: view.tempoPadOpen = false
    }
}
