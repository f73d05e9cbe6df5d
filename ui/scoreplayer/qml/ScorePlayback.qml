// Playback for a notation score body (the score viewer's Guitar Pro and MusicXML body): the transport
// (play, stop, speed with its popover, the loop badge, bars per row), the mixer, the instrument
// button and the export, placed in the slots of the body's toolbars; the bar being heard and the cursor over it, the tempo mark
// with its sheet, and the loading and error notices drawn over the body's score. `sendCommand`
// drives it as the neighbours do.
//
//   ScoreNotationView { id: body; ...; ScorePlayback { body: body } }
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.ScorePlayer
import Tarvello.ScorePrint

Row {
    id: view
    // The body: its `app`, `uri`, `scoreId`, `context`, `engraving` and `systems` (the list of systems).
    property Item body: null
    readonly property QtObject app: body && body.app ? body.app : null
    readonly property Item systems: body && body.systems ? body.systems : null
    readonly property alias store: store
    readonly property bool compact: body ? body.width < 700 : false
    readonly property color paperColor: "#FBFBF6"
    readonly property color tempoColor: "#18181C"
    function sendCommand(command) { return store.sendCommand(command) }
    // Bars per row leave the page mode.
    function stepBars(delta) {
        store.stepBars(delta)
        if (fitButton.fit && fitButton.fit.active) fitButton.fit.bars(store.barsPerRow)
    }
    // The takes over the score: they play with it, and Space stops a take being recorded.
    property QtObject recording: null
    function togglePlay() {
        const rec = view.recording
        if (store.playing || !rec || !rec.takesLoaded || rec.active) return store.togglePlay()
        // The takes start with the score from where it stands (a bar sought, or where it paused), on
        // one audio time.
        const from = store.resumePosition()
        const at = rec.takesStartTime(rec.audioNow() + 0.15)
        store.playAtAudio(at)
        rec.playTakesAt(rec.musicalSecondsOfBar(from.bar, from.fraction), at)
    }
    // Stop ends a take being recorded as well as the score it plays over.
    function stop() {
        const rec = view.recording
        if (rec && rec.active && rec.state !== "saving") rec.toggle()
        store.stopPressed()
    }
    function t(key, fallback, values) {
        let out = fallback
        for (const k in (values || {})) out = out.split("{{" + k + "}}").join(String(values[k]))
        return out
    }

    objectName: "view:score-playback"
    spacing: 6
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined

    property bool mixerOpen: false
    property bool pickerOpen: false
    property int pickerTrack: -1  // the track the picker was opened for from the mixer, else -1
    property bool speedOpen: false
    property bool tempoOpen: false
    property bool exportOpen: false
    property bool pdfOpen: false
    property string pdfName: ""
    // What the score's takes give the audio export: the count-in, the takes with their place and
    // gain ({uri, gain, takeStartSec, originSec, durationSec}) and the score's own gain in their mix.
    property int countInBars: 0
    property var takes: []
    property real baseGain: 1
    readonly property var meter: store.scoreMeter ? store.scoreMeter : ({ num: 4, den: 4 })
    // The notices over the score wait for the store's own bindings: read earlier, they would load the
    // score from inside their own evaluation.
    property bool built: false
    Component.onCompleted: { built = true; Qt.callLater(tellTourReady) }

    // The tour's signals: `gpOpen` once the score is ready to play (its player ready, or 2.5 s after
    // it first shows), false as it goes; `gpPlaying` while it plays.
    readonly property QtObject tour: app && app.tour ? app.tour : null
    readonly property bool tourActive: tour !== null && tour.active === true
    property bool shownAWhile: false
    Timer { interval: 2500; running: store.status === "ok" && !view.shownAWhile; onTriggered: view.shownAWhile = true }
    readonly property bool readyToPlay: store.playable || shownAWhile
    // Later: a signal written now would change the store that `tourActive` is being read from.
    onReadyToPlayChanged: Qt.callLater(tellTourReady)
    onTourActiveChanged: Qt.callLater(tellTourReady)
    function tellTourReady() { if (tourActive) tour.setSignal("gpOpen", readyToPlay) }
    Connections {
        target: store
        function onPlayingChanged() { if (view.tourActive) view.tour.setSignal("gpPlaying", store.playing) }
    }
    Component.onDestruction: if (tourActive) { tour.setSignal("gpOpen", false); tour.setSignal("gpPlaying", false) }
    // The tour's quiet-down stops a score that plays (its fade is the tour's own, on the whole output).
    Connections {
        target: ScoreIntent
        function onSeqChanged() { if (ScoreIntent.seq !== 0 && ScoreIntent.fields.stop === true && store.playing) store.stopPressed() }
    }

    NotationViewStore {
        id: store
        uri: view.body ? view.body.uri : ""
        scoreId: view.body && view.body.scoreId !== undefined ? view.body.scoreId : ""
        context: view.body && view.body.context !== undefined ? view.body.context : "score"
        engraving: view.body && view.body.engraving ? view.body.engraving : null
        desktop: !(view.app && view.app.layout && view.app.layout.desktop === false)
        transport: view.app && view.app.transport ? view.app.transport : null
        onScrollToTopRequested: if (view.systems) view.systems.contentY = 0
    }

    readonly property var firstShown: {
        const shown = store.tracksShown
        const i = shown.length > 0 ? shown[0] : 0
        return i < store.tracks.length ? store.tracks[i] : null
    }

    Shortcut {
        sequence: "Space"
        enabled: view.visible && !Overlays.keyboardClaimed && store.playable
        onActivated: view.recording && view.recording.active ? view.recording.toggle() : view.togglePlay()
    }

    // Where each control stands in the body's toolbars (the view itself when there is no body).
    function slot(name) { return view.body && view.body[name] ? view.body[name] : view }

    component Tool: Tappable {
        id: tool
        property string text: ""
        property string symbol: ""
        property bool selected: false
        property real maxWidth: 100000
        // The label it shows in its other state: it keeps the wider one's width, so what stands after
        // it on the toolbar (the record button) never moves under the pointer.
        property string otherText: ""
        accessibilityLabel: text
        implicitWidth: Math.min(maxWidth, Math.max(36, Math.ceil(Math.max(label.implicitWidth, other.advanceWidth)) + 20))
        TextMetrics { id: other; font: label.font; text: tool.otherText }
        implicitHeight: 34
        opacity: disabled ? 0.4 : 1
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: tool.selected ? Theme.colors.surfaceAlt : "transparent"
            border.width: 1
            border.color: tool.selected ? Theme.colors.primary : Theme.colors.border
        }
        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, tool.width - 16)
            elide: Text.ElideRight
            text: view.compact && tool.symbol !== "" ? tool.symbol : tool.text
            color: tool.selected ? Theme.colors.primary : Theme.colors.text
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }

    Row {
        parent: view.slot("transportSlot")
        spacing: 6
        Tool {
            id: playButton
            text: store.playing ? view.t("scores.pause", "Pause") : view.t("scores.play", "Play")
            symbol: store.playing ? "❚❚" : "▶"
            otherText: view.compact ? (store.playing ? "▶" : "❚❚") : (store.playing ? view.t("scores.play", "Play") : view.t("scores.pause", "Pause"))
            testId: "tap:score-play"
            Tour.anchor: store.playable ? "gpPlay" : ""
            Tour.anchorEnabled: store.playable
            selected: store.playing
            disabled: !store.playable || store.status !== "ok" || (view.recording !== null && view.recording.active)
            onPress: view.togglePlay()
        }
        Tool {
            text: view.t("scores.stop", "Stop"); symbol: "■"
            testId: "tap:score-stop"
            onPress: view.stop()
        }
    }
    Row {
        parent: view.slot("speedSlot")
        spacing: 6
        Tool {
            id: speedButton
            text: store.speedPercent + "%"
            testId: "tap:score-speed"
            Tour.anchor: "gpSpeedBtn"
            onPress: view.speedOpen = true
        }
        Tool {
            visible: store.looping
            text: view.t("scores.loop", "Loop")
            testId: "tap:score-loop"
            selected: true
            disabled: true
        }
    }
    Row {
        parent: view.slot("layoutSlot")
        spacing: 6
        Tool {
            id: fitButton
            readonly property QtObject fit: view.body && view.body.pageFit ? view.body.pageFit : null
            visible: fit !== null
            text: "Fit"
            symbol: "Fit"
            accessibilityLabel: "Fit page (A4)"
            testId: "tap:score-fit"
            selected: fit !== null && fit.active
            disabled: store.status !== "ok" || (fit !== null && fit.busy)
            onPress: fit.toggle()
        }
        Row {
            id: barsCluster
            spacing: 4
            Text { anchors.verticalCenter: parent.verticalCenter; text: view.t("scores.bars", "Bars"); color: Theme.colors.textDim; font.pixelSize: 13 }
            Tool { text: "−"; testId: "tap:score-bars-minus"; repeat: true; disabled: store.barsPerRow <= 1; onPress: view.stepBars(-1) }
            Text {
                objectName: "view:score-bars-value"
                anchors.verticalCenter: parent.verticalCenter
                text: store.barsPerRow > 0 ? store.barsPerRow : "–"
                color: Theme.colors.text
                font.pixelSize: 14
            }
            Tool { text: "+"; testId: "tap:score-bars-plus"; repeat: true; disabled: store.barsPerRow >= 12; onPress: view.stepBars(1) }
        }
    }
    Row {
        parent: view.slot("mixSlot")
        spacing: 6
        Tool {
            id: mixerButton
            visible: store.tracks.length > 0
            text: view.t("scores.mixer", "Mixer") + (store.tracks.length > 1 ? " · " + store.tracks.length : "")
            symbol: "≡" + (store.tracks.length > 1 ? " " + store.tracks.length : "")
            testId: "tap:score-mixer"
            onPress: view.mixerOpen = true
        }
        Tool {
            id: instrumentButton
            visible: view.firstShown !== null && !view.firstShown.perc
            maxWidth: view.compact ? 150 : 100000
            text: view.t("scores.instrument", "Instrument") + ": " + (view.firstShown ? store.instrumentNameOf(view.firstShown.program) : "")
            testId: "tap:score-instrument"
            onPress: view.pickerOpen = true
        }
    }
    Row {
        parent: view.slot("exportSlot")
        spacing: 6
        Tool {
            id: exportButton
            visible: store.status === "ok"
            text: view.t("scores.export", "Export")
            symbol: "⇪"
            testId: "tap:score-export"
            accessibilityLabel: "Export"
            onPress: {
                if (store.playing) store.togglePlay()
                // The count-in of an audio export clicks with the metronome's sounds, loaded on request.
                if (view.app && view.app.transport && view.app.transport.prepareClicks) view.app.transport.prepareClicks()
                view.exportOpen = true
            }
        }
    }

    // Drawn over the body's score: the bar being heard and the cursor in it, in the systems' content.
    Rectangle {
        parent: view.systems ? view.systems.contentItem : view
        objectName: "view:score-bar-highlight"
        visible: store.playing && store.cursor.barX !== undefined
        x: store.cursor.barX !== undefined ? store.cursor.barX : 0
        y: store.cursor.y !== undefined ? store.cursor.y : 0
        width: store.cursor.barWidth !== undefined ? store.cursor.barWidth : 0
        height: store.cursor.height !== undefined ? store.cursor.height : 0
        color: Qt.rgba(0.89, 0.64, 0.24, 0.18)
        z: 2
    }
    Rectangle {
        parent: view.systems ? view.systems.contentItem : view
        objectName: "view:score-cursor"
        visible: store.playing && store.cursor.x !== undefined
        x: store.cursor.x !== undefined ? store.cursor.x : 0
        y: store.cursor.y !== undefined ? store.cursor.y : 0
        width: Math.max(2, store.cursor.width !== undefined ? store.cursor.width : 2)
        height: store.cursor.height !== undefined ? store.cursor.height : 0
        color: Theme.colors.primary
        opacity: 0.8
        z: 3
    }
    // A tap clears a selected range and moves to the bar tapped; a sideways drag over beats selects
    // a range that plays in a loop (an up or down drag still scrolls the systems).
    TapHandler {
        parent: view.systems ? view.systems : view
        onTapped: (point) => {
            if (!view.systems) return
            store.clearRange()
            store.clickScore(point.position.x + view.systems.contentX, point.position.y + view.systems.contentY)
        }
    }
    DragHandler {
        id: rangeDrag
        parent: view.systems ? view.systems : view
        target: null
        enabled: view.systems !== null && store.status === "ok"
        yAxis.enabled: false
        onTranslationChanged: {
            if (!active || !view.systems) return
            const p = centroid.pressPosition, q = centroid.position
            store.selectRange(p.x + view.systems.contentX, p.y + view.systems.contentY,
                              q.x + view.systems.contentX, q.y + view.systems.contentY)
        }
    }
    Item {
        parent: view.systems ? view.systems.contentItem : view
        objectName: "view:score-selection"
        visible: view.systems !== null && store.selection.length > 0
        z: 1
        Repeater {
            model: store.selection
            delegate: Rectangle {
                required property var modelData
                x: modelData.x; y: modelData.y; width: modelData.width; height: modelData.height
                color: Qt.rgba(0.35, 0.55, 0.95, 0.16)
                border.color: Qt.rgba(0.35, 0.55, 0.95, 0.5)
                border.width: 1
            }
        }
    }
    Connections {
        target: store
        function onTracksChanged() { if (fitButton.fit) fitButton.fit.refresh() }
        function onPositionChanged() {
            const list = view.systems
            if (!list || store.scrollMode !== "continuous" || store.cursor.y === undefined) return
            const y = store.followScroll(list.contentY, list.height, list.contentHeight)
            if (y !== list.contentY) list.contentY = y
        }
    }

    // The centred engraved title keeps clear of the tempo mark in a narrow window.
    Binding {
        target: view.body ? view.body.engraving : null
        when: view.body !== null && view.body.engraving !== undefined && view.body.engraving !== null
        property: "titleInset"
        value: store.scoreTempo > 0 ? tempoMark.width + 2 * tempoMark.anchors.margins : 0
    }
    // On the first system's title line, scrolling away with it rather than over the notes.
    Tappable {
        id: tempoMark
        parent: view.systems ? view.systems.contentItem : view
        visible: store.scoreTempo > 0 && store.status === "ok"
        anchors { right: parent.right; top: parent.top; margins: 12 }
        width: tempoText.implicitWidth + 8
        height: tempoText.implicitHeight + 4
        testId: "tap:score-tempo"
        accessibilityLabel: tempoText.text
        onPress: view.tempoOpen = true
        z: 4
        Text {
            id: tempoText
            anchors.centerIn: parent
            text: "♩ = " + Math.round(store.effectiveTempo)
            font.family: "Georgia"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: view.tempoColor
        }
    }

    Rectangle {
        parent: view.systems ? view.systems.parent : view
        objectName: "view:score-loading"
        anchors.fill: parent
        visible: view.built && store.status === "loading" && store.uri !== ""
        color: view.paperColor
        Column {
            anchors.centerIn: parent
            spacing: 10
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; color: Theme.colors.textDim; running: parent.parent.visible }
            Text { text: view.t("scores.rendering", "Rendering…"); color: Theme.colors.textDim; font.pixelSize: 15 }
        }
    }
    Rectangle {
        parent: view.systems ? view.systems.parent : view
        objectName: "view:score-error"
        anchors.fill: parent
        // The body names a file it cannot read itself; this says what went wrong after that.
        visible: view.built && store.status === "error" && !(view.body && view.body.source && view.body.source.status === "error")
        color: view.paperColor
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            spacing: 8
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.t("scores.renderError", "Could not render this score.")
                color: Theme.colors.text
                font.pixelSize: 17
                font.bold: true
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: store.errorMessage
                color: Theme.colors.textDim
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
    }

    ScorePrintSource {
        id: printSource
        engraving: view.body && view.body.engraving ? view.body.engraving : null
        title: store.title !== "" ? store.title : "Scores"
    }
    SheetExportSheet {
        id: exportSheet
        visible: view.exportOpen && store.status === "ok"
        app: view.app
        scoreTitle: store.title !== "" ? store.title : "Scores"
        viewStore: store
        takeCount: view.takes.length
        takes: view.takes
        baseGain: view.baseGain
        countInBars: view.countInBars
        beatsPerBar: view.meter.num > 0 ? view.meter.num : 4
        beatQ: 4 / (view.meter.den > 0 ? view.meter.den : 4)
        bpm: store.effectiveTempo
        onPdfWanted: (name) => { view.pdfName = name; pdfLater.restart() }
        onClose: if (!exportSheet.exportStore.busy) view.exportOpen = false
    }
    // The export card closes first; the preview follows it.
    Timer { id: pdfLater; interval: 350; onTriggered: view.pdfOpen = true }
    ScorePdfPreviewSheet {
        visible: view.pdfOpen
        app: view.app
        scoreTitle: store.title !== "" ? store.title : "Scores"
        fileName: view.pdfName
        source: printSource
        onClose: view.pdfOpen = false
    }

    ScoreTrackPanel {
        visible: view.mixerOpen
        tracks: store.tracks
        current: store.tracksShown
        instruments: store.curatedInstruments()
        gmName: function (p) { return store.instrumentNameOf(p) }
        onShow: (idx) => store.sendCommand({ cmd: "renderTracks", idx: idx })
        onMute: (i, on) => store.sendCommand({ cmd: "mute", i: i, on: on })
        onSolo: (i, on) => store.sendCommand({ cmd: "solo", i: i, on: on })
        onVolume: (i, pct) => store.sendCommand({ cmd: "trackVolume", i: i, pct: pct })
        onProgram: (i, p) => store.sendCommand({ cmd: "program", i: i, p: p })
        onInstrumentRequested: (i, anchor) => { view.pickerTrack = i; view.pickerOpen = true }
        onClose: view.mixerOpen = false
    }

    InstrumentPicker {
        readonly property var track: view.pickerTrack >= 0 && view.pickerTrack < store.tracks.length ? store.tracks[view.pickerTrack] : view.firstShown
        visible: view.pickerOpen
        anchorItem: view.pickerTrack >= 0 ? null : instrumentButton
        desktopVariant: view.pickerTrack >= 0 ? "center" : "popover"
        title: view.pickerTrack >= 0
               ? (track ? track.name : "") + " → " + view.t("scores.instrument", "Instrument")
               : (track && track.name ? track.name : view.t("scores.instrument", "Instrument"))
        instruments: store.curatedInstruments()
        current: track ? track.program : -1
        onPick: (p) => { if (track) store.sendCommand({ cmd: "program", i: track.i, p: p }) }
        onClose: { view.pickerOpen = false; view.pickerTrack = -1 }
    }

    AdaptiveSheet {
        visible: view.speedOpen
        title: view.t("scores.speed", "Speed")
        desktopVariant: "popover"
        anchorItem: speedButton
        desktopWidth: 320
        onClose: view.speedOpen = false
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(2)
            Text {
                objectName: "view:score-speed-value"
                anchors.horizontalCenter: parent.horizontalCenter
                text: store.speedPercent + "%"
                color: Theme.colors.text
                font.pixelSize: 40
                font.bold: true
            }
            Slider {
                objectName: "slider:score-speed"
                width: parent.width
                accessibilityLabel: "score-speed"
                min: 25; max: 150
                value: store.speedPercent
                ticks: [25, 50, 75, 100, 125, 150]
                // A drag back to the score's own speed lands on it, not on 99 %.
                snap: [100]
                snapRadius: 3
                onChange: (v) => store.speedPercent = Math.max(25, Math.min(150, Math.round(v)))
            }
            Item {
                width: parent.width
                height: 16
                Text { anchors.left: parent.left; text: "25%"; color: Theme.colors.textDim; font.pixelSize: 12 }
                Text { x: (parent.width - width) * (100 - 25) / 125; text: "100%"; color: Theme.colors.textDim; font.pixelSize: 12 }
                Text { anchors.right: parent.right; text: "150%"; color: Theme.colors.textDim; font.pixelSize: 12 }
            }
        }
    }

    AdaptiveSheet {
        id: tempoSheet
        visible: view.tempoOpen
        title: view.t("scores.tempo", "Tempo")
        desktopWidth: 320
        onClose: { store.commitTempo(tempoField.text); view.tempoOpen = false }
        onVisibleChanged: if (visible) tempoField.text = String(Math.round(store.effectiveTempo))
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(2)
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacing(2)
                Tool {
                    text: "−"; testId: "tap:score-tempo-minus"; repeat: true
                    onPress: { store.commitTempo((parseInt(tempoField.text) || Math.round(store.effectiveTempo)) - 1); tempoField.text = String(Math.round(store.effectiveTempo)) }
                }
                Rectangle {
                    width: 90; height: 40
                    radius: 8
                    color: Theme.colors.surfaceAlt
                    border.width: 1
                    border.color: Theme.colors.border
                    TextInput {
                        id: tempoField
                        objectName: "input:score-tempo"
                        anchors.fill: parent
                        horizontalAlignment: TextInput.AlignHCenter
                        verticalAlignment: TextInput.AlignVCenter
                        maximumLength: 3
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: IntValidator { bottom: 0; top: 999 }
                        color: Theme.colors.text
                        font.pixelSize: 22
                        onActiveFocusChanged: if (activeFocus) selectAll()
                        onEditingFinished: { store.commitTempo(text); text = String(Math.round(store.effectiveTempo)) }
                    }
                }
                Tool {
                    text: "+"; testId: "tap:score-tempo-plus"; repeat: true
                    onPress: { store.commitTempo((parseInt(tempoField.text) || Math.round(store.effectiveTempo)) + 1); tempoField.text = String(Math.round(store.effectiveTempo)) }
                }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "bpm"; color: Theme.colors.textDim; font.pixelSize: 14 }
            }
            Text {
                objectName: "view:score-tempo-original"
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.t("scores.tempoOriginal", "original ♩ = {{bpm}}", { bpm: Math.round(store.scoreTempo) })
                      + (store.speedPercent !== 100
                         ? " " + view.t("scores.tempoAtSpeed", "· at {{pct}}% plays ♩ ≈ {{bpm}}",
                                        { pct: store.speedPercent, bpm: Math.round(store.effectiveTempo * store.speedPercent / 100) })
                         : "")
                color: Theme.colors.textDim
                font.pixelSize: 13
            }
        }
    }
}
