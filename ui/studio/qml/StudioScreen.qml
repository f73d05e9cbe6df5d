// The play-along studio (route "Recording"): one backing with its waveform, loop and markers,
// played slowed down or transposed, split into stems and mixed. The controller (`app.studio`) holds
// every rule and guard; this view shows its state and forwards the user's gestures.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Waves
import Tarvello.Studio

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    readonly property QtObject studio: app && app.studio ? app.studio : null
    readonly property bool loaded: studio !== null && studio.hasBacking
    property bool stemsOpen: false
    property bool modelDialogOpen: false
    property bool centsOpen: false
    property bool speedPadOpen: false
    objectName: "screen:recording"
    color: Theme.colors.surface
    focus: true

    function alert(title, message, buttons) { if (app && app.alerts) app.alerts.alertFromQml(title, message, buttons || []) }

    Component.onCompleted: { if (studio) { studio.mount(); studio.enterRoute(params) } forceActiveFocus() }
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onDestruction: if (studio) studio.unmount()
    onParamsChanged: if (studio && studio.mounted) studio.enterRoute(params)

    Connections {
        target: screen.studio
        function onAlert(title, message) { screen.alert(title, message) }
        function onTuningUnclear(message, correction) {
            screen.alert("Tarvello", message, [
                { text: "Cancel", style: "cancel" },
                { text: "Apply anyway", onPress: () => screen.studio.changeCents(correction) }])
        }
        function onStemsSheetWanted(open) { screen.stemsOpen = open }
        function onModelDialogWanted() { screen.modelDialogOpen = true }
    }

    function addBacking() {
        alert("Backing track", "", [
            { text: "Audio/Video File…", onPress: () => picker.open() },
            { text: "One of your recordings", onPress: () => screen.chooseRecording() },
            { text: "Cancel", style: "cancel" }])
    }
    function chooseRecording() {
        const choices = studio.recordingChoices()
        if (choices.length === 0) { alert("Tarvello", "No recordings yet. Press ● to record."); return }
        const buttons = choices.map((c) => ({ text: c.name, onPress: () => screen.studio.loadRecording(c.id) }))
        buttons.push({ text: "Cancel", style: "cancel" })
        alert("One of your recordings", "", buttons)
    }
    function addMarker() {
        const id = studio.addMarker()
        if (id === "") return
        Overlays.promptText({ title: "Marker label", message: "Intro · Verse · Chorus · Bridge · Solo · Outro" },
                            (text) => screen.studio.labelMarker(id, text))
    }
    function openTempo() {
        const t = studio.tempo
        if (!t) return
        alert("♩ ≈ " + (Math.round(t.bpm * 10) / 10) + " BPM",
              t.confidence < 0.5 ? "Low confidence: free-time or rubato material reads unreliably." : "", [
            { text: "Use as metronome BPM", onPress: () => screen.studio.useTempoAsMetronome() },
            { text: "Re-detect", onPress: () => screen.studio.redetectTempo() },
            { text: "Cancel", style: "cancel" }])
    }
    function pressSplit() {
        if (studio.splitState === "stems" || studio.splitState === "running") { stemsOpen = true; return }
        if (studio.splitState === "split") studio.startSplit()
    }
    function signed(n, unit) { return (n > 0 ? "+" : n < 0 ? "\u2212" : "") + Math.abs(n) + unit }

    Keys.onPressed: (e) => {
        if (!loaded || Overlays.keyboardClaimed) return
        const shift = (e.modifiers & Qt.ShiftModifier) !== 0
        if (e.key === Qt.Key_Space) studio.togglePlay()
        else if (e.key === Qt.Key_L && (e.modifiers & Qt.ControlModifier)) studio.clearLoop()
        else if (e.key === Qt.Key_L) studio.toggleLoop()
        else if (e.key === Qt.Key_BracketLeft) studio.setLoopStartHere()
        else if (e.key === Qt.Key_BracketRight) studio.setLoopEndHere()
        else if (e.key === Qt.Key_M) addMarker()
        else if (e.key === Qt.Key_Plus || e.key === Qt.Key_Equal) studio.changePitch(studio.pitchSemitones + 1)
        else if (e.key === Qt.Key_Minus) studio.changePitch(studio.pitchSemitones - 1)
        else if (e.key === Qt.Key_Up || e.key === Qt.Key_Right) studio.changeSpeed(studio.speedPercent + (shift ? 1 : 10))
        else if (e.key === Qt.Key_Down || e.key === Qt.Key_Left) studio.changeSpeed(studio.speedPercent - (shift ? 1 : 10))
        else return
        e.accepted = true
    }

    FileDialog {
        id: picker
        title: "Add backing track"
        nameFilters: ["Audio and video (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.caf *.webm *.mp4 *.mov *.m4v *.3gp *.mts *.ts)", "All files (*)"]
        onAccepted: { screen.studio.importFile(selectedFile); screen.forceActiveFocus() }
        onRejected: screen.forceActiveFocus()
    }
    // Keys come back to the screen when a dialog, a prompt or an alert lets the keyboard go.
    Connections {
        target: Overlays
        function onKeyboardChanged() { if (!Overlays.keyboardClaimed && screen.visible) screen.forceActiveFocus() }
    }

    // A press on a control leaves the keys with the screen.
    MouseArea {
        anchors.fill: parent
        z: -1
        onPressed: (m) => { screen.forceActiveFocus(); m.accepted = false }
    }

    FileDropZone {
        anchors.fill: parent
        onFiles: (list) => { if (screen.app && screen.app.openDroppedFiles) screen.app.openDroppedFiles(list.map((f) => "file://" + f.path)) }
    }

    // Empty: nothing loaded yet.
    Column {
        objectName: "view:studio-empty"
        visible: !screen.loaded
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(4), 360)
        spacing: Theme.spacing(2)
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "waveform"; size: 40; color: Theme.colors.textDim }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No backing track yet"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Add a song, a video or one of your recordings, then play along slowed down, transposed or looped."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton {
            objectName: "btn:studio-add-empty"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Add backing track"
            filled: true
            busy: screen.studio !== null && screen.studio.loading
            tourAnchor: "studioAdd"
            onPress: screen.addBacking()
        }
    }

    Flickable {
        id: page
        visible: screen.loaded
        anchors.fill: parent
        anchors.margins: Theme.spacing(2)
        contentHeight: body.implicitHeight
        interactive: !waveform.dragging
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: page.width
            spacing: Theme.spacing(1.5)

            // The backing's name and the add control.
            Item {
                width: parent.width
                height: 40
                Text {
                    objectName: "label:studio-backing"
                    anchors { left: parent.left; right: addButton.left; rightMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                    text: screen.studio ? screen.studio.backingName : ""
                    elide: Text.ElideMiddle
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    font.weight: Font.DemiBold
                }
                PrimaryButton {
                    id: addButton
                    objectName: "btn:studio-add"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    label: "Add backing track"
                    onPress: screen.addBacking()
                }
            }

            // Marker tags above the waveform, for those within the window (and a little beyond).
            Item {
                id: tags
                objectName: "view:studio-marker-tags"
                width: parent.width
                height: 22
                readonly property real span: Math.max(0.001, waveform.viewEndSec - waveform.viewStartSec)
                Repeater {
                    model: screen.studio ? screen.studio.markers : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property real frac: (modelData.timeSec - waveform.viewStartSec) / tags.span
                        objectName: "drag:studio-marker-" + modelData.id
                        visible: frac >= -0.05 && frac <= 1.05
                        x: frac * tags.width - 1
                        height: tags.height
                        width: tagText.implicitWidth + Theme.spacing(1)
                        radius: Theme.radius.sm
                        color: Theme.colors.surfaceAlt
                        border.color: Theme.colors.primary
                        Text {
                            id: tagText
                            anchors.centerIn: parent
                            text: modelData.label !== "" ? modelData.label : "•"
                            color: Theme.colors.primary
                            font.pixelSize: Theme.font.size.xs
                        }
                        MouseArea {
                            anchors.fill: parent
                            property real fromX: 0
                            property real fromSec: 0
                            property bool moving: false
                            onPressed: (m) => { fromX = m.x; fromSec = modelData.timeSec; moving = false }
                            onPositionChanged: (m) => {
                                const dx = m.x - fromX
                                if (!moving && Math.abs(dx) > 3) moving = true
                                if (moving) screen.studio.moveMarker(modelData.id, fromSec + dx / tags.width * tags.span, false)
                            }
                            onReleased: {
                                if (moving) screen.studio.moveMarker(modelData.id, modelData.timeSec, true)
                                else screen.studio.playFromMarker(modelData.id)
                            }
                        }
                    }
                }
            }

            StudioWaveform {
                id: waveform
                objectName: "view:studio-waveform"
                width: parent.width
                height: Timeline.waveH
                property bool dragging: false
                peaks: screen.studio ? screen.studio.peaks : null
                durationSec: screen.studio ? screen.studio.durationSec : 0
                positionSec: screen.studio ? screen.studio.positionSec : 0
                viewStartSec: screen.studio ? screen.studio.viewStart : 0
                viewEndSec: screen.studio ? screen.studio.viewEnd : 0
                loop: screen.studio ? screen.studio.loop : null
                markers: screen.studio ? screen.studio.markerTimes : []
                tourAnchor: "studioWave"
                onSeek: (sec) => screen.studio.seekTo(sec, true)
                onSetLoop: (a, b) => screen.studio.setLoop(a, b)
                onClearLoop: screen.studio.clearLoop()
                onPanView: (f) => screen.studio.pan(f)
                onDragActive: (on) => { dragging = on; screen.studio.setDragging(on) }
            }

            // Timecode and the window's zoom.
            Item {
                width: parent.width
                height: 32
                Text {
                    objectName: "label:studio-timecode"
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: screen.studio ? screen.studio.timecode : ""
                    color: Theme.colors.textDim
                    font.family: Theme.font.tnum
                    font.pixelSize: Theme.font.size.sm
                }
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: Theme.spacing(1)
                    Chip { label: "\u2212"; objectName: "chip:studio-zoom-out"; onPress: screen.studio.zoomOut() }
                    Chip { label: "Fit"; objectName: "chip:studio-fit"; onPress: screen.studio.fit() }
                    Chip { label: "+"; objectName: "chip:studio-zoom-in"; onPress: screen.studio.zoomIn() }
                }
            }

            // Transport.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacing(2)
                TransportButton { testId: "tap:studio-to-start"; accessibilityLabel: "To start"; glyph: "|\u25c0"; onPress: screen.studio.toStart() }
                TransportButton { testId: "tap:studio-back10"; accessibilityLabel: "Back 10 seconds"; glyph: "\u221210"; onPress: screen.studio.skip(-10) }
                Tappable {
                    id: play
                    testId: "tap:studio-play"
                    objectName: "tap:studio-play"
                    accessibilityLabel: screen.studio && screen.studio.playing ? "Pause" : "Play"
                    tourAnchor: "studioPlay"
                    round: true; size: 56
                    onPress: screen.studio.togglePlay()
                    Rectangle {
                        width: 56; height: 56; radius: 28
                        color: Theme.colors.primary
                        Text {
                            anchors.centerIn: parent
                            text: screen.studio && screen.studio.playing ? "\u275a\u275a" : "\u25b6"
                            color: Theme.colors.textOnAccent
                            font.pixelSize: screen.studio && screen.studio.playing ? 16 : 22
                        }
                    }
                }
                TransportButton { testId: "tap:studio-fwd10"; accessibilityLabel: "Forward 10 seconds"; glyph: "+10"; onPress: screen.studio.skip(10) }
                TransportButton {
                    testId: "tap:studio-cycle"; accessibilityLabel: "A–B"; glyph: "A–B"
                    opacity: screen.studio && screen.studio.loop.startSec != null && screen.studio.loop.endSec != null ? 1 : 0.4
                    onPress: screen.studio.toggleLoop()
                }
            }

            // Speed.
            Column {
                width: parent.width
                spacing: Theme.spacing(0.5)
                Text { text: "Speed"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                Row {
                    width: parent.width
                    spacing: Theme.spacing(1)
                    Chip {
                        id: speedChip
                        objectName: "chip:studio-speed"
                        width: 72
                        label: (screen.studio ? screen.studio.speedPercent : 100) + "%"
                        onPress: screen.speedPadOpen = true
                    }
                    Slider {
                        objectName: "slider:studio-speed"
                        width: parent.width - speedChip.width - parent.spacing
                        accessibilityLabel: "Speed"
                        tourAnchor: "studioSpeed"
                        min: 20; max: 200
                        value: screen.studio ? screen.studio.speedPercent : 100
                        ticks: [20, 50, 100, 150, 200]
                        snap: [100]; snapRadius: 3
                        onChange: (v) => screen.studio.changeSpeed(v)
                    }
                }
            }

            // Pitch and its fine correction.
            Column {
                width: parent.width
                spacing: Theme.spacing(0.5)
                Text { text: "Pitch"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                Row {
                    width: parent.width
                    spacing: Theme.spacing(1)
                    Chip { id: down; objectName: "chip:studio-pitch-down"; label: "\u22121"; onPress: screen.studio.changePitch(screen.studio.pitchSemitones - 1) }
                    Chip {
                        id: pitchValue
                        objectName: "chip:studio-pitch"
                        width: 64
                        label: screen.studio ? screen.signed(screen.studio.pitchSemitones, " st") : "0 st"
                        onPress: screen.studio.changePitch(0)
                    }
                    Chip { id: up; objectName: "chip:studio-pitch-up"; label: "+1"; onPress: screen.studio.changePitch(screen.studio.pitchSemitones + 1) }
                    Slider {
                        objectName: "slider:studio-pitch"
                        width: Math.max(40, parent.width - down.width - pitchValue.width - up.width - cents.width - 4 * parent.spacing)
                        accessibilityLabel: "Pitch"
                        tourAnchor: "studioPitch"
                        min: -12; max: 12
                        value: screen.studio ? screen.studio.pitchSemitones : 0
                        ticks: [-12, -6, 0, 6, 12]
                        snap: [0]; snapRadius: 0.6
                        onChange: (v) => screen.studio.changePitch(Math.round(v))
                    }
                    Chip {
                        id: cents
                        objectName: "chip:studio-cents"
                        label: screen.studio ? screen.signed(screen.studio.pitchCents, "¢") : "0¢"
                        onPress: screen.centsOpen = true
                    }
                }
            }

            // The detected tempo and the split control.
            Item {
                width: parent.width
                height: 40
                Chip {
                    objectName: "chip:studio-tempo"
                    visible: screen.studio !== null && screen.studio.tempoChipText !== ""
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    opacity: screen.studio && screen.studio.tempo && screen.studio.tempo.confidence < 0.5 ? 0.6 : 1
                    label: screen.studio ? screen.studio.tempoChipText : ""
                    onPress: screen.openTempo()
                }
                Row {
                    visible: screen.studio !== null && screen.studio.stemsOffered
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: Theme.spacing(1)
                    Spinner {
                        visible: screen.studio !== null && screen.studio.splitState === "running"
                        width: 16; height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.colors.primary
                    }
                    PrimaryButton {
                        objectName: "btn:studio-split"
                        tourAnchor: "studioStems"
                        label: screen.studio ? (screen.studio.splitState === "running" ? "Stems " + screen.studio.splitLabel : screen.studio.splitLabel) : ""
                        disabled: screen.studio !== null && screen.studio.splitState === "busy"
                        onPress: screen.pressSplit()
                    }
                }
            }
            Text {
                objectName: "label:studio-split-error"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
                text: screen.studio && screen.studio.stemsOffered ? screen.studio.splitError : ""
                color: Theme.colors.bad
                font.pixelSize: Theme.font.size.xs
            }

            // Cycle.
            Item {
                width: parent.width
                height: 36
                Column {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    Text { text: "Cycle"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                    Text {
                        objectName: "label:studio-cycle"
                        text: screen.studio ? screen.studio.cycleText : ""
                        color: screen.studio && screen.studio.loopEnabled ? Theme.colors.primary : Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                    }
                }
                Chip {
                    objectName: "chip:studio-loop-clear"
                    visible: screen.studio !== null && (screen.studio.loop.startSec != null || screen.studio.loop.endSec != null)
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    label: "Clear"
                    onPress: screen.studio.clearLoop()
                }
            }

            // Markers.
            Item {
                width: parent.width
                height: 28
                Text {
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    text: "Markers (M)"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
                Chip {
                    objectName: "chip:studio-marker-add"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    label: "+"
                    onPress: screen.addMarker()
                }
            }
            Flow {
                objectName: "view:studio-markers"
                width: parent.width
                spacing: Theme.spacing(1)
                Repeater {
                    model: screen.studio ? screen.studio.markers : []
                    delegate: Chip {
                        required property var modelData
                        objectName: "chip:studio-marker-" + modelData.id
                        label: modelData.text
                        onPress: screen.studio.playFromMarker(modelData.id)
                        onLongPress: screen.studio.deleteMarker(modelData.id)
                    }
                }
            }
        }
    }

    NumPadModal {
        visible: screen.speedPadOpen
        title: "Playback speed"
        initial: screen.studio ? String(screen.studio.speedPercent) : "100"
        intDigits: 3
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => { const v = Number(text); if (v > 0) screen.studio.changeSpeed(v); screen.speedPadOpen = false }
        onClose: screen.speedPadOpen = false
    }

    AdaptiveSheet {
        visible: screen.centsOpen
        title: "Pitch correction"
        onClose: screen.centsOpen = false
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Fine micro-tuning (cents) — match a track not at 440 Hz"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            spacing: Theme.spacing(1)
            Chip { label: "\u22125¢"; objectName: "chip:studio-cents-minus5"; onPress: screen.studio.changeCents(screen.studio.pitchCents - 5) }
            Chip { label: "\u22121¢"; objectName: "chip:studio-cents-minus1"; onPress: screen.studio.changeCents(screen.studio.pitchCents - 1) }
            Chip {
                objectName: "chip:studio-cents-value"
                label: screen.studio ? screen.signed(screen.studio.pitchCents, "¢") : "0¢"
                onPress: screen.studio.changeCents(0)
            }
            Chip { label: "+1¢"; objectName: "chip:studio-cents-plus1"; onPress: screen.studio.changeCents(screen.studio.pitchCents + 1) }
            Chip { label: "+5¢"; objectName: "chip:studio-cents-plus5"; onPress: screen.studio.changeCents(screen.studio.pitchCents + 5) }
        }
        PrimaryButton {
            objectName: "btn:studio-detect-tuning"
            label: screen.studio && screen.studio.tuningBusy ? "Analysing…" : "Detect & fix to 440"
            disabled: screen.studio !== null && screen.studio.tuningBusy
            onPress: screen.studio.detectTuning()
        }
        PrimaryButton { label: "Done"; filled: true; onPress: screen.centsOpen = false }
    }

    StemsSheet {
        visible: screen.stemsOpen
        studio: screen.studio
        app: screen.app
        onClose: screen.stemsOpen = false
    }

    AdaptiveSheet {
        id: modelDialog
        objectName: "view:studio-model-dialog"
        visible: screen.modelDialogOpen
        title: "Downloading the AI model"
        property bool sawModel: false
        readonly property string phase: screen.studio ? screen.studio.splitPhase : "idle"
        onVisibleChanged: sawModel = false
        onPhaseChanged: {
            if (phase === "model") sawModel = true
            else if ((sawModel || phase === "separating") && visible) screen.modelDialogOpen = false
        }
        onClose: screen.modelDialogOpen = false
        Text { text: "A one-off 84 MB download."; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
        Text { text: "Then the separation runs in the background."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        Text { text: "You can keep using the app while it works."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        Rectangle {
            width: parent.width; height: 6; radius: 3
            color: Theme.colors.surfaceAlt
            Rectangle {
                height: parent.height; radius: 3
                width: parent.width * Math.max(0.02, screen.studio ? screen.studio.splitProgress : 0)
                color: Theme.colors.primary
            }
        }
        Text {
            text: screen.studio && screen.studio.splitPhase === "model"
                  ? Math.round(screen.studio.splitProgress * 100) + "%" + (screen.studio.splitEta !== "" ? " · " + screen.studio.splitEta : "")
                  : "Starting…"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton { label: "Continue in background"; onPress: screen.modelDialogOpen = false }
    }

    // While a video's sound is extracted: not dismissible.
    Rectangle {
        objectName: "view:studio-extracting"
        visible: screen.studio !== null && screen.studio.extracting
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: Theme.spacing(1)
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; width: 24; height: 24; color: Theme.colors.primary }
            Text { text: "Extracting audio…"; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
        }
    }

    component TransportButton: Tappable {
        id: tb
        property string glyph: ""
        objectName: testId
        round: true; size: 44
        Rectangle {
            width: tb.size; height: tb.size; radius: tb.size / 2
            color: Theme.colors.surfaceAlt
            border.color: Theme.colors.border
            Text { anchors.centerIn: parent; text: tb.glyph; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
        }
    }
}
