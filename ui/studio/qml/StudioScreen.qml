// The play-along studio (route "Recording"): one backing with its waveform, loop and markers,
// played slowed down or transposed, split into stems and mixed. The controller (`app.studio`) holds
// every rule and guard; this view shows its state and forwards the user's gestures.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Waves
import Tarvello.Studio
import Tarvello.Recording
import Tarvello.Devices
import Tarvello.Piano
import Tarvello.Tuner

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    readonly property QtObject studio: app && app.studio ? app.studio : null
    readonly property bool loaded: studio !== null && studio.hasBacking
    // Until the first backing has come in (or the tabs are back from storage), the screen says it is
    // opening one rather than that there is none.
    readonly property bool opening: studio !== null && !loaded && (studio.loading || (tabsStore !== null && !tabsStore.ready))
    property bool stemsOpen: false
    property bool modelDialogOpen: false
    property bool centsOpen: false
    property bool speedPadOpen: false
    property bool exportOpen: false
    property bool preRecordOpen: false
    property bool renderAskOpen: false
    // The trim says what it will make before it makes it.
    property string trimAsk: ""
    // The Bluetooth question names the output device it asks about.
    property string btQuestionDevice: ""
    property var afterCard: null
    // The take lanes, their menu and sync sheet, and the confirmation of a delete.
    readonly property bool laneShown: studio !== null && studio.takeLaneShown
    readonly property var lanes: studio ? studio.lanes : ({})
    property bool takeMenuOpen: false
    property Item takeMenuAnchor: null
    property bool syncOpen: false
    property var pendingDelete: null
    // The window mode and heights (wide, strip, panel, compact, phone, landscape, short), from the
    // layout snapshot, the desktop layout's panel and what the card has measured.
    readonly property QtObject desk: app && app.desktopLayout ? app.desktopLayout : null
    readonly property bool desktopHost: studio !== null && studio.desktopHost
    readonly property real winW: Window.width > 0 ? Window.width : width
    readonly property real winH: Window.height > 0 ? Window.height : height
    readonly property QtObject tabsStore: studio && studio.tabs ? studio.tabs : null
    readonly property var tabList: tabsStore ? tabsStore.tabs : []
    readonly property bool hasMarkers: studio !== null && studio.markers.length > 0
    readonly property bool playlistOffered: snapWide && app !== null && app.playlists !== undefined && app.playlists !== null
                                            && app.playlists.store !== null && app.playlists.store.showPlaylist === true
    readonly property bool tabBarShown: tabList.length > 0 || !snapWide || playlistOffered
    property real deskColumnH: 0
    property var dragH: null
    // The wide and landscape tests again, apart from `lay`, for what `lay` reads.
    readonly property bool snapWide: layout !== null && (layout.isDesktop === true || layout.strip === true)
    readonly property bool lowPhone: !snapWide && winH < 520
    readonly property var lay: studio ? studio.layoutOf({
        desktopMode: layout !== null && layout.isDesktop === true, strip: layout !== null && layout.strip === true,
        desktopHost: desktopHost, panel: desk && desk.studioPanel ? desk.studioPanel : "", width: winW, height: winH,
        hairline: Theme.hairline, tabBar: tabBarShown, takeLane: laneShown, markers: hasMarkers, backing: loaded,
        deskColumnH: deskColumnH, waveformArea: lowPhone ? landscapeWaveArea : null, dragH: dragH,
        savedWaveH: desk && desk.studioWaveH !== undefined ? desk.studioWaveH : null }) : ({})
    readonly property bool wide: lay.wide === true
    readonly property bool stripMode: lay.strip === true
    readonly property bool panelMode: lay.panel === true
    readonly property bool compact: lay.compact === true
    readonly property bool phone: studio !== null && lay.phone === true
    readonly property bool phoneLandscape: lay.landscape === true
    readonly property bool phoneShort: lay.short === true
    readonly property bool phonePortrait: phone && !phoneLandscape
    // In landscape the waveform takes what the left side leaves after the transport and the rows.
    readonly property real landscapeWaveArea: Math.max(0, deskColumnH - 26 - 36 - 44 - Theme.spacing(3))
    readonly property string panel: panelMode && desk ? desk.studioPanel : ""
    property bool menuOpen: false
    onCompactChanged: if (!compact) menuOpen = false
    // Beside a panel the keys belong to the zone touched last; each claim of the panel counts.
    property string focusZone: "wave"
    property int panelClaims: 0
    property int waveClaims: 0
    onPanelChanged: focusZone = "wave"
    function takeKeys(zone) {
        if (zone === "panel" && focusZone !== "panel") panelClaims += 1
        if (zone === "wave" && focusZone !== "wave") waveClaims += 1
        focusZone = zone
        if (zone === "wave") forceActiveFocus()
    }
    readonly property real laneH: lay.laneH !== undefined ? lay.laneH : 96
    readonly property real headW: wide ? 168 : 156
    readonly property real viewS: studio ? studio.viewStart : 0
    readonly property real viewE: studio ? studio.viewEnd : 0
    property bool dragging: false
    // The route's `rec`: one press of the record control once a backing is on screen and idle.
    property bool recAsked: false
    objectName: "screen:recording"
    color: Theme.colors.surface
    focus: true

    function alert(title, message, buttons) { if (app && app.alerts) app.alerts.alertFromQml(title, message, buttons || []) }

    Component.onCompleted: {
        if (studio) { studio.mount(); studio.enterRoute(params); studio.setFocused(focused) }
        if (app && app.stems) app.stems.checkModel()
        if (params && params.rec) { recAsked = true; maybeRecord() }
        forceActiveFocus()
    }
    onVisibleChanged: if (visible) forceActiveFocus()
    onFocusedChanged: {
        if (studio) studio.setFocused(focused)
        if (focused) { tabBar.screenFocused(); return }
        // Leaving the screen closes its dialogs and disarms the record control.
        centsOpen = false; stemsOpen = false; modelDialogOpen = false; exportOpen = false
        speedPadOpen = false; preRecordOpen = false; renderAskOpen = false; btQuestionDevice = ""; trimAsk = ""
        if (studio) studio.disarm()
    }
    onStemsOpenChanged: if (studio) studio.noteStemsSheet(stemsOpen)
    Component.onDestruction: if (studio) { studio.setFocused(false); studio.unmount() }
    onParamsChanged: {
        if (studio && studio.mounted) studio.enterRoute(params)
        if (params && params.rec) { recAsked = true; maybeRecord() }
    }
    function maybeRecord() {
        if (!recAsked || !studio || !studio.hasBacking || studio.loading || studio.recState !== "idle" || studio.recBusy) return
        recAsked = false
        // Once: the route forgets it, so coming back to the studio does not record again.
        if (app && app.navigator && app.navigator.setParams) app.navigator.setParams({ rec: null })
        studio.pressRecord()
    }
    function choosePanel(id) {
        if (desk) desk.setStudioPanel(id)
        focusZone = "wave"
        forceActiveFocus()
    }
    // A menu that closes opens the next sheet only once it has gone.
    Timer { id: afterMenu; interval: 260; property var next: null; onTriggered: if (next) { const n = next; next = null; n() } }
    function afterMenuClosed(fn) { takeMenuOpen = false; afterMenu.next = fn; afterMenu.restart() }

    Connections {
        target: screen.studio
        function onAlert(title, message) { screen.alert(title, message) }
        function onBackingMissing(message) {
            screen.alert("Tarvello", message, [
                { text: "Cancel", style: "cancel" },
                { text: "Locate\u2026", onPress: () => locator.open() }])
        }
        function onTuningUnclear(message, correction) {
            screen.alert("Tarvello", message, [
                { text: "Cancel", style: "cancel" },
                { text: "Apply anyway", onPress: () => screen.studio.changeCents(correction) }])
        }
        function onStemsSheetWanted(open) { screen.stemsOpen = open }
        function onExportFinished() { screen.exportOpen = false }
        function onRenderAskWanted() { screen.renderAskOpen = true }
        function onPreRecordWanted() { screen.preRecordOpen = true }
        function onBluetoothQuestionWanted(device) { screen.btQuestionDevice = device }
        function onRecordWanted() { screen.studio.pressRecord() }
        function onOpenRecordingsWanted(id) { screen.afterCard = id; openTakeFallback.restart() }
        function onChanged() { screen.maybeRecord() }
        function onRecordChanged() { screen.maybeRecord() }
        function onToast(t) {
            if (!screen.app || !screen.app.toasts || !t) return
            const notice = { tone: t.tone, title: t.title, detail: t.detail }
            if (t.actionLabel && t.path) notice.action = { label: t.actionLabel, onPress: () => screen.studio.reveal(t.path) }
            screen.app.toasts.showFromQml(notice)
        }
        function onModelDialogWanted() { screen.modelDialogOpen = true }
    }

    function addBacking() {
        if (screen.studio && screen.studio.addTourBacking()) return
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
    function toast(notice) { if (app && app.toasts) app.toasts.showFromQml(notice) }
    function nameMarker(id) {
        Overlays.promptText({ title: "Marker label", message: "Intro · Verse · Chorus · Bridge · Solo · Outro" },
                            (text) => screen.studio.labelMarker(id, text))
    }
    // "+": a marker at the playhead, then its label.
    function addMarker() {
        const id = studio.addMarker()
        if (id !== "") nameMarker(id)
    }
    // M: the marker lands at once and the keys stay with the studio (a prompt would take the next
    // ones, [ and ] among them); the toast offers the name.
    function dropMarker() {
        const id = studio.addMarker()
        if (id === "") return
        const m = studio.markers.find((x) => x.id === id)
        toast({ tone: "ok", title: "Marker added", detail: m ? m.text : "", action: { label: "Name it", onPress: () => screen.nameMarker(id) } })
    }
    function deleteMarker(marker) {
        const gone = studio.deleteMarker(marker.id)
        if (!gone || gone.id === undefined) return
        toast({ tone: "ok", title: "Marker deleted", detail: marker.text, action: { label: "Undo", onPress: () => screen.studio.restoreMarker(gone) } })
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
    function modelInfo() {
        const stems = app ? app.stems : null
        alert(stems ? stems.modelInfoTitle : "Separation model", stems ? stems.modelInfoText : "",
              [{ text: "Done", style: "cancel" }])
    }
    function signed(n, unit) { return (n > 0 ? "+" : n < 0 ? "\u2212" : "") + Math.abs(n) + unit }

    // The studio's keys: Escape always closes the controls menu; the rest act with a backing shown.
    Keys.onPressed: (e) => {
        if (e.key === Qt.Key_Escape && menuOpen) { menuOpen = false; e.accepted = true; return }
        if (!studio || Overlays.keyboardClaimed || (panelMode && focusZone === "panel")) return
        // Space reaches the recording stoppers even with nothing shown here.
        if (e.key === Qt.Key_Space) { studio.pressSpace(); e.accepted = true; return }
        if (!loaded) return
        const shift = (e.modifiers & Qt.ShiftModifier) !== 0
        const command = (e.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
        if (e.key === Qt.Key_R && !command) studio.pressRecord()
        else if (e.key === Qt.Key_L && command) studio.clearLoop()
        else if (e.key === Qt.Key_L) studio.toggleLoop()
        else if (e.key === Qt.Key_BracketLeft) studio.setLoopStartHere()
        else if (e.key === Qt.Key_BracketRight) studio.setLoopEndHere()
        else if (e.key === Qt.Key_M && !command) dropMarker()
        else if (e.key === Qt.Key_Plus || e.key === Qt.Key_Equal) studio.changePitch(studio.pitchSemitones + 1)
        else if (e.key === Qt.Key_Minus) studio.changePitch(studio.pitchSemitones - 1)
        else if (e.key === Qt.Key_Up) studio.changeSpeed(studio.speedPercent + (shift ? 1 : 10))
        else if (e.key === Qt.Key_Down) studio.changeSpeed(studio.speedPercent - (shift ? 1 : 10))
        else if (e.key === Qt.Key_Left && command) studio.toStart()
        else if (e.key === Qt.Key_Left) studio.skip(shift ? -1 : -5)
        else if (e.key === Qt.Key_Right) studio.skip(shift ? 1 : 5)
        else return
        e.accepted = true
    }

    PickFileDialog {
        id: picker
        title: "Add backing track"
        fileMode: FileDialog.OpenFiles
        nameFilters: mediaFilters
        // Several files come in one after another as dropped files do, the studio opening on the last.
        onPicked: (files, file) => {
            if (files.length > 1 && screen.app && screen.app.openDroppedFiles) screen.app.openDroppedFiles(files.map(String))
            else screen.studio.importFile(files.length > 0 ? files[0] : file)
            screen.forceActiveFocus()
        }
        onRejected: screen.forceActiveFocus()
    }
    PickFileDialog {
        id: locator
        objectName: "dialog:locate-backing"
        title: "Locate backing track"
        nameFilters: mediaFilters
        onPicked: (files, file) => {
            screen.studio.relocateBacking(file)
            screen.forceActiveFocus()
        }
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

    // The card: the tab bar, then the empty state, the desktop column or the phone's.
    Item {
        id: card
        objectName: "view:studio-card"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: below.top; margins: Theme.spacing(2) }
        // Measured once the pass is over: what it changes reaches the card again.
        onHeightChanged: Qt.callLater(() => screen.deskColumnH = card.height)

        StudioTabBar {
            id: tabBar
            visible: screen.tabBarShown
            // In landscape with a backing it heads the left side only.
            width: screen.phoneLandscape && screen.loaded ? waveZone.width : card.width
            strip: screen.stripMode
            tabs: screen.tabList
            activeKey: screen.tabsStore ? screen.tabsStore.activeKey : ""
            backShown: screen.phone
            playlistShown: screen.playlistOffered
            playlistOpen: screen.app !== null && screen.app.playlistColumnOpen === true
            addAnchored: screen.loaded
            onBack: if (screen.app && screen.app.navigator) screen.app.navigator.goBack()
            onTogglePlaylist: if (screen.app) screen.app.playlistColumnOpen = !screen.app.playlistColumnOpen
            onSelect: (key) => screen.studio.selectTab(key)
            onCloseTab: (key) => screen.studio.closeTab(key)
            onAdd: screen.addBacking()
        }
        readonly property real top0: tabBar.visible ? tabBar.height : 0

        Column {
            objectName: "view:studio-opening"
            visible: screen.opening
            anchors.centerIn: parent
            spacing: Theme.spacing(1.5)
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; width: 24; height: 24; color: Theme.colors.primary }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading\u2026"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
        }
        // Empty: nothing loaded, nothing coming.
        Column {
            objectName: "view:studio-empty"
            visible: !screen.loaded && !screen.opening
            x: (card.width - width) / 2
            y: card.top0 + Math.max(0, (card.height - card.top0 - height) / 2)
            width: Math.min(card.width - Theme.spacing(2), 360)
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
                text: "Add a backing track to play along \u2014 loop sections, slow it down, change pitch and record yourself on top."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            PrimaryButton {
                objectName: "btn:studio-add-empty"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Add backing track"
                filled: true
                busy: screen.studio !== null && screen.studio.loading
                tourAnchor: screen.loaded ? "" : "paAddBacking"
                onPress: screen.addBacking()
            }
        }

        // The wave zone: beside a panel or in a strip window it has the height its rules give.
        Column {
            id: waveZone
            objectName: "view:studio-wave-zone"
            visible: screen.loaded
            x: 0
            y: card.top0
            width: screen.phoneLandscape ? landscapeLeftW : card.width
            readonly property real landscapeLeftW: Math.round(card.width * 0.58)
            height: screen.compact && screen.lay.waveZone !== null && screen.lay.waveZone !== undefined ? screen.lay.waveZone : implicitHeight
            clip: screen.compact
            // The ruler, the tags and the waveform stand edge to edge; the rows under them carry
            // their own air, so a strip that appears costs only its own height.
            spacing: 0

            TimeRuler {
                visible: !screen.laneShown
                height: Timeline.timeRulerH
                width: parent.width
                durationSec: screen.studio ? screen.studio.durationSec : 0
                viewStartSec: screen.viewS
                viewEndSec: screen.viewE
            }

            // Marker tags above the waveform, for those within the window (and a little beyond).
            Item {
                id: tags
                objectName: "view:studio-marker-tags"
                visible: screen.hasMarkers
                width: parent.width
                height: 24
                readonly property real span: Math.max(0.001, screen.viewE - screen.viewS)
                Repeater {
                    model: screen.studio ? screen.studio.markers : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property real frac: (modelData.timeSec - screen.viewS) / tags.span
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

            // The waveform, with the strip window's mini transport and recording pill over it and the
            // controls menu's button floating at its corner.
            Item {
                visible: !screen.laneShown
                width: parent.width
                height: waveBox.height
                Column {
                    id: waveBox
                    width: parent.width
                TouchZoom {
                    visible: !screen.laneShown
                    width: parent.width
                    height: waveform.height
                    onZoom: (scale, focus) => screen.studio.zoomBy(scale, focus)
                    onScroll: (fraction) => screen.studio.pan(fraction)
                StudioWaveform {
                    id: waveform
                    objectName: "view:studio-waveform"
                    width: parent.width
                    height: screen.lay.waveformH !== undefined ? screen.lay.waveformH : Timeline.waveH
                    peaks: screen.studio ? screen.studio.peaks : null
                    durationSec: screen.studio ? screen.studio.durationSec : 0
                    positionSec: screen.studio ? screen.studio.positionSec : 0
                    viewStartSec: screen.studio ? screen.studio.viewStart : 0
                    viewEndSec: screen.studio ? screen.studio.viewEnd : 0
                    loop: screen.studio ? screen.studio.loop : null
                    markers: screen.studio ? screen.studio.markerTimes : []
                    onSeek: (sec) => screen.studio.seekTo(sec, true)
                    onSetLoop: (a, b) => screen.studio.setLoop(a, b)
                    onClearLoop: screen.studio.clearLoop()
                    onPanView: (f) => screen.studio.pan(f)
                    onDragActive: (on) => { screen.dragging = on; screen.studio.setDragging(on) }
                }
                }
                }
                Loader {
                    active: screen.stripMode
                    visible: active
                    anchors { left: parent.left; top: parent.top; margins: 4 }
                    z: 20
                    sourceComponent: stripControls
                }
            }

            // With a take: both lanes on one time line, their heads beside them outside compact mode,
            // and in a strip window the mini transport and recording pill over the backing lane.
            Item {
                visible: screen.laneShown
                width: parent.width
                height: lanesRow.height
            Row {
                id: lanesRow
                objectName: "view:studio-lanes"
                width: parent.width
                spacing: Theme.spacing(1)
                Column {
                    visible: !screen.compact
                    width: screen.headW
                    topPadding: Timeline.rulerH
                    spacing: Timeline.laneGap
                    LaneHeads { id: inlineHeads; compactHead: false }
                }
                TouchZoom {
                    width: parent.width - (screen.compact ? 0 : screen.headW + parent.spacing)
                    height: multi.height
                    onZoom: (scale, focus) => screen.studio.zoomBy(scale, focus)
                    onScroll: (fraction) => screen.studio.pan(fraction)
                    MultiTrackView {
                        id: multi
                        objectName: "view:studio-multitrack"
                        width: parent.width
                        laneH: screen.laneH
                        backingPeaks: screen.studio ? screen.studio.peaks : null
                        takePeaks: screen.studio ? screen.studio.takePeaks : null
                        backingDurationSec: screen.studio ? screen.studio.durationSec : 0
                        takeDurationSec: screen.lanes.takeDurationSec || 0
                        takeOffsetSec: screen.lanes.takeOffsetSec || 0
                        positionSec: screen.studio ? screen.studio.positionSec : 0
                        loop: screen.studio ? screen.studio.loop : null
                        backingDim: screen.lanes.backingDim === true
                        takeDim: screen.lanes.takeDim === true
                        viewStartSec: screen.viewS
                        viewEndSec: screen.viewE
                        recording: screen.studio !== null && screen.studio.recState === "recording"
                        onSeek: (sec) => screen.studio.seekTo(sec, true)
                        onSetLoop: (a, b) => screen.studio.setLoop(a, b)
                        onClearLoop: screen.studio.clearLoop()
                        onPanView: (f) => screen.studio.pan(f)
                        onDragActive: (on) => { screen.dragging = on; screen.studio.setDragging(on) }
                    }
                }
            }
                Loader {
                    active: screen.stripMode
                    visible: active
                    anchors { left: parent.left; top: parent.top; leftMargin: 4; topMargin: Timeline.rulerH + 4 }
                    z: 20
                    sourceComponent: stripControls
                }
            }
            // Hidden takes: how many, and the way back.
            Item {
                visible: hiddenTakes.shown
                width: parent.width
                height: hiddenTakes.height + Theme.spacing(0.5)
                HiddenTakesStrip {
                    id: hiddenTakes
                    readonly property bool shown: screen.studio !== null && screen.studio.takesHidden && !screen.laneShown && screen.studio.takeCount > 0
                    objectName: "view:studio-hidden-takes"
                    visible: shown
                    y: Theme.spacing(0.5)
                    width: parent.width
                    height: 28
                    count: screen.studio ? screen.studio.takeCount : 0
                    onShow: screen.studio.showTakes()
                }
            }
            // The window's scroll bar between the zoom buttons, and the timecode.
            Item {
                width: parent.width
                height: 26
                Text {
                    id: timecode
                    objectName: "label:studio-timecode"
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    width: 96
                    text: screen.studio ? screen.studio.timecode : ""
                    color: Theme.colors.textDim
                    font.family: Theme.font.tnum
                    font.pixelSize: Theme.font.size.sm
                }
                Chip {
                    id: zoomOutChip
                    visible: !screen.stripMode
                    label: "\u2212"
                    objectName: "chip:studio-zoom-out"
                    Accessible.name: "Zoom out"
                    anchors { left: timecode.right; verticalCenter: parent.verticalCenter }
                    onPress: screen.studio.zoomOut()
                }
                WindowScrollBar {
                    testId: "drag:studio-wave-scroll"
                    visible: !screen.stripMode
                    anchors { left: zoomOutChip.right; right: zoomInChip.left; margins: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                    durationSec: screen.studio ? screen.studio.durationSec : 0
                    viewStartSec: screen.viewS
                    viewEndSec: screen.viewE
                    onSetWindow: (a, b) => screen.studio.setWindowFromBar(a, b)
                    onDragActive: (on) => { screen.dragging = on; screen.studio.setDragging(on) }
                }
                Chip {
                    id: zoomInChip
                    visible: !screen.stripMode
                    label: "+"
                    objectName: "chip:studio-zoom-in"
                    Accessible.name: "Zoom in"
                    anchors { right: fitChip.left; rightMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                    onPress: screen.studio.zoomIn()
                }
                Chip {
                    id: fitChip
                    visible: !screen.stripMode
                    label: "Fit"
                    objectName: "chip:studio-fit"
                    anchors { right: menuButton.visible ? menuButton.left : parent.right; rightMargin: menuButton.visible ? Theme.spacing(1) : 0
                              verticalCenter: parent.verticalCenter }
                    onPress: screen.studio.fit()
                }
                // In compact mode the menu's button closes the row, clear of the waveform and its ruler.
                StudioMenuButton {
                    id: menuButton
                    visible: screen.compact
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    open: screen.menuOpen
                    onPress: screen.menuOpen = !screen.menuOpen
                }
            }

            // The detected tempo and the split control, its last error beside it; in a strip window
            // they live in the menu.
            Loader { width: parent.width; active: !screen.stripMode; visible: active; sourceComponent: tempoRow }
        }
        // Sees every press first and lets it through to the control under it.
        MouseArea {
            anchors.fill: waveZone
            enabled: waveZone.visible
            z: 100
            onPressed: (m) => { screen.takeKeys("wave"); m.accepted = false }
        }

        // Beside a panel: the divider that sizes the wave zone.
        StudioWaveDivider {
            id: divider
            objectName: "view:studio-wave-divider"
            visible: screen.loaded && screen.panelMode
            anchors { top: waveZone.bottom; left: parent.left; right: parent.right }
            waveHeight: waveZone.height
            min: screen.lay.minWaveZone || 56
            max: screen.lay.maxWaveZone || 400
            onDrag: (h) => screen.dragH = h
            onCommit: (h) => { screen.dragH = null; if (screen.desk && screen.desk.storeStudioWaveH) screen.desk.storeStudioWaveH(h) }
            onReset: { screen.dragH = null; if (screen.desk && screen.desk.storeStudioWaveH) screen.desk.storeStudioWaveH(null) }
        }

        // The desktop host's panel bar, outside strip windows: the mini transport at its left in
        // compact mode, the recording pill at its right.
        StudioPanelBar {
            id: panelBar
            visible: screen.loaded && screen.wide && !screen.stripMode && screen.desktopHost
            anchors { top: divider.visible ? divider.bottom : waveZone.bottom; topMargin: divider.visible ? 0 : Theme.spacing(1); left: parent.left; right: parent.right }
            tabs: screen.studio ? screen.studio.panelTabs : []
            active: screen.panel
            scoreLinked: screen.app && screen.app.playlists ? screen.app.playlists.hasActiveLink : false
            leftPart: screen.compact ? miniTransport : null
            rightPart: recordingPill
            onSelect: (id) => screen.choosePanel(id)
        }

        // Outside compact mode on the desktop the transport, speed, pitch, cycle and markers stand
        // under the wave zone (scrolling, with an indicator, only in a window too low for them); on
        // a phone the square transport stands above the inspector.
        Item {
            id: phoneTransportSlot
            visible: screen.loaded && screen.phone
            anchors { top: waveZone.bottom; topMargin: Theme.spacing(1); left: waveZone.left }
            width: waveZone.width
            height: visible ? 38 : 0
            Loader {
                width: parent.width
                active: parent.visible
                sourceComponent: Component { PhoneTransport {} }
            }
        }
        Flickable {
            id: controlsScroll
            objectName: "view:studio-controls"
            visible: screen.loaded && !screen.compact
            anchors {
                left: screen.phoneLandscape ? waveZone.right : parent.left
                leftMargin: screen.phoneLandscape ? Theme.spacing(1.5) : 0
                right: parent.right
                top: screen.phoneLandscape ? parent.top : screen.phone ? phoneTransportSlot.bottom : panelBar.visible ? panelBar.bottom : waveZone.bottom
                // In landscape the inspector starts level with the tab bar and ends a gap above the
                // tuner and metronome buttons, so a low window still shows it whole.
                topMargin: screen.phoneLandscape ? 0 : Theme.spacing(1.5)
                bottom: screen.phoneLandscape ? landscapeTools.top : parent.bottom
                bottomMargin: screen.phoneLandscape ? Theme.spacing(1) : 0
            }
            contentHeight: inlineControls.item ? inlineControls.item.implicitHeight : 0
            interactive: !screen.dragging
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: inlineControls
                width: controlsScroll.width - (scrollMark.visible ? scrollMark.width + Theme.spacing(0.5) : 0)
                active: !screen.compact && screen.loaded
                sourceComponent: screen.phone ? inspectorBody : deskControls
            }
            ScrollIndicator { id: scrollMark; flickable: controlsScroll }
        }
        // Phone landscape: the tuner and metronome buttons and the keyboard strip under the inspector.
        Column {
            id: landscapeTools
            objectName: "view:studio-landscape-tools"
            visible: screen.loaded && screen.phoneLandscape
            anchors { left: controlsScroll.left; right: parent.right; bottom: parent.bottom }
            height: visible ? implicitHeight : 0
            spacing: Theme.spacing(0.5)
            TunerMetroFabs { app: screen.app; visible: parent.visible }
            MiniKeyboardStrip {
                visible: parent.visible
                width: parent.width
                keyHeight: 48
                snapToC: true
                onExpand: screen.openPiano()
            }
        }

        StudioPanelHost {
            id: panelHost
            visible: screen.loaded && screen.panelMode
            anchors { left: parent.left; right: parent.right; top: panelBar.bottom; bottom: parent.bottom }
            app: screen.app
            layout: screen.layout
            panel: screen.panel
            focused: screen.focusZone === "panel"
            keys: screen.focusZone === "panel"
            keysClaim: screen.panelClaims
            onClaim: screen.takeKeys("panel")
        }
    }

    // Below the card: the tuner and metronome buttons on a phone, and the keyboard strip.
    Column {
        id: below
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: Theme.spacing(2); rightMargin: Theme.spacing(2) }
        bottomPadding: visible ? Theme.spacing(1) : 0
        spacing: Theme.spacing(1)
        readonly property bool fabsShown: screen.phone && !(screen.phoneLandscape && screen.loaded)
        readonly property bool keysShown: screen.loaded && !screen.phoneLandscape && !screen.phoneShort && !screen.compact
        visible: fabsShown || keysShown
        height: visible ? implicitHeight : 0
        TunerMetroFabs {
            visible: below.fabsShown
            app: screen.app
        }
        MiniKeyboardStrip {
            objectName: "view:studio-keyboard-strip"
            visible: below.keysShown
            width: parent.width
            keyHeight: screen.wide ? 72 : 48
            onExpand: screen.openPiano()
        }
    }

    // The detected tempo and the split control.
    Component {
        id: tempoRow
        Item {
            id: tempoItem
            // A wide row keeps the last split's error beside the split control; a narrow one (the
            // controls menu) gives it the line under the row.
            readonly property bool errorBeside: width >= 560
            width: parent.width
            height: band.height + (errorUnder.visible ? errorUnder.height + Theme.spacing(0.5) : 0)
            SplitErrorText {
                id: errorUnder
                objectName: "label:studio-split-error-under"
                visible: !tempoItem.errorBeside && shown
                y: band.height + Theme.spacing(0.5)
                width: parent.width
            }
            Item {
                id: band
                width: parent.width
                height: 36
                Chip {
                    id: tempoChip
                    objectName: "chip:studio-tempo"
                    visible: screen.studio !== null && screen.studio.tempoChipText !== ""
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    opacity: screen.studio && screen.studio.tempo && screen.studio.tempo.confidence < 0.5 ? 0.6 : 1
                    label: screen.studio ? screen.studio.tempoChipText : ""
                    onPress: screen.openTempo()
                }
                // Between the tempo and the split control, in two lines at most.
                SplitErrorText {
                    objectName: "label:studio-split-error"
                    visible: tempoItem.errorBeside && shown
                    anchors {
                        left: tempoChip.visible ? tempoChip.right : parent.left; leftMargin: tempoChip.visible ? Theme.spacing(1) : 0
                        right: splitControls.visible ? splitControls.left : trimButton.visible ? trimButton.left : parent.right
                        rightMargin: splitControls.visible || trimButton.visible ? Theme.spacing(1) : 0
                        verticalCenter: parent.verticalCenter
                    }
                    maximumLineCount: 2
                }
                // "Trim" stands in the split control's place while a loop is set.
                PrimaryButton {
                    id: trimButton
                    objectName: "btn:studio-trim"
                    height: 32
                    visible: screen.studio !== null && screen.studio.trimOffered
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    label: "Trim"
                    accessibilityLabel: "Trim to the loop"
                    busy: screen.studio !== null && screen.studio.trimming
                    disabled: screen.studio !== null && (screen.studio.exporting || screen.studio.trimming || screen.studio.rendering)
                    onPress: screen.trimAsk = screen.studio.trimQuestion()
                }
                Row {
                    id: splitControls
                    visible: screen.studio !== null && screen.studio.stemsOffered && !screen.studio.trimOffered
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
                        height: 32
                        tourAnchor: "paStems"
                        label: !screen.studio ? "" : screen.studio.splitState === "running" ? "Stems " + screen.studio.splitLabel
                               : screen.studio.splitState === "split" && (screen.phone || tempoItem.width < 420) ? "Split" : screen.studio.splitLabel
                        disabled: screen.studio !== null && screen.studio.splitState === "busy"
                        onPress: screen.pressSplit()
                    }
                    Tappable {
                        testId: "tap:studio-model-info"
                        visible: screen.studio !== null && (screen.studio.splitState === "stems" || screen.studio.splitState === "split")
                        accessibilityLabel: "About the separation model"
                        round: true; size: 32
                        anchors.verticalCenter: parent.verticalCenter
                        onPress: screen.modelInfo()
                        Text { anchors.centerIn: parent; text: "i"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md; font.italic: true }
                    }
                }
            }
        }
    }
    // The last split's error (the phone's inspector shows it whole).
    component SplitErrorText: Text {
        readonly property bool shown: !screen.phone && text !== ""
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        text: screen.studio && screen.studio.stemsOffered ? screen.studio.splitError : ""
        color: Theme.colors.bad
        font.pixelSize: Theme.font.size.xs
    }

    // The controls in the controls menu: the transport above the inspector.
    Component {
        id: controlsBody
        Column {
            spacing: Theme.spacing(1.5)
            Loader { width: parent.width; sourceComponent: roundTransport }
            Loader { width: parent.width; sourceComponent: inspectorBody }
        }
    }
    Component {
        id: roundTransport
        Column {
            spacing: Theme.spacing(1.5)
            TransportButtons { anchors.horizontalCenter: parent.horizontalCenter; narrow: parent.width < 400 }
            // The status area's line stays when empty, so the rows under it do not jump when a take starts.
            Item {
                width: parent.width
                height: 24
                StatusArea { anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
    }
    // The desktop's controls under the wave zone, in three rows that an 800 px window shows whole
    // beside the strips that come and go above them: the transport with the status area and the
    // export, speed beside pitch, the cycle beside the markers.
    Component {
        id: deskControls
        Column {
            id: deskRows
            objectName: "view:studio-desk-controls"
            readonly property real gap: Theme.spacing(3)
            readonly property real half: (width - gap) / 2
            readonly property real third: Math.round((width - gap) / 3)
            spacing: Theme.spacing(1.5)
            Item {
                width: parent.width
                height: deskButtons.height
                TransportButtons { id: deskButtons }
                StatusArea { anchors { left: deskButtons.right; leftMargin: deskRows.gap; verticalCenter: parent.verticalCenter } }
                ExportButton { anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
            }
            Row {
                spacing: deskRows.gap
                SpeedSection { width: deskRows.half }
                PitchSection { width: deskRows.half }
            }
            Row {
                spacing: deskRows.gap
                CycleSection { width: deskRows.third }
                MarkersSection { width: deskRows.width - deskRows.gap - deskRows.third }
            }
        }
    }
    // Speed, pitch, the cycle and the markers, one under another.
    Component {
        id: inspectorBody
        Column {
            spacing: screen.phoneLandscape ? Theme.spacing(1) : Theme.spacing(1.5)
            Text {
                objectName: "label:studio-split-error-inspector"
                visible: screen.phone && text !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.studio && screen.studio.stemsOffered ? screen.studio.splitError : ""
                color: Theme.colors.bad
                font.pixelSize: Theme.font.size.xs
            }
            SpeedSection { width: parent.width }
            PitchSection { width: parent.width }
            CycleSection { width: parent.width }
            MarkersSection { width: parent.width; exportShown: true }
        }
    }

    // The round transport: closer together where the column is narrow (the controls menu).
    component TransportButtons: Row {
        property bool narrow: false
        spacing: narrow ? Theme.spacing(0.75) : Theme.spacing(2)
        TransportButton { testId: "tap:studio-to-start"; accessibilityLabel: "To start"; glyph: "|\u25c0"; onPress: screen.studio.toStart() }
        TransportButton { testId: "tap:studio-back10"; accessibilityLabel: "Back 10 seconds"; glyph: "\u221210"; onPress: screen.studio.skip(-10) }
        Tappable {
            id: play
            testId: "tap:studio-play"
            objectName: "tap:studio-play"
            accessibilityLabel: screen.studio && screen.studio.playing ? "Pause" : "Play"
            tourAnchor: screen.phone ? "" : "paPlay"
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
        Tappable {
            id: recordButton
            testId: "tap:studio-record"
            objectName: "tap:studio-record"
            visible: screen.studio !== null && screen.studio.recordOffered
            accessibilityLabel: screen.studio && screen.studio.recState === "recording" ? "Stop recording" : "Record"
            disabled: screen.studio !== null && screen.studio.recBusy
            round: true; size: 44
            onPress: screen.studio.pressRecord()
            // The ring and the button share one box, so the ring pulses around its centre.
            Item {
                objectName: "view:studio-record-box"
                width: 44; height: 44
                Rectangle {
                    id: ring
                    objectName: "view:studio-record-ring"
                    x: 0; y: 0
                    width: 44; height: 44; radius: 22
                    color: "transparent"
                    border.color: Theme.colors.bad
                    border.width: 2
                    visible: screen.studio !== null && screen.studio.recState === "recording"
                    transformOrigin: Item.Center
                    SequentialAnimation on scale {
                        running: ring.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 1.5; duration: 900 }
                    }
                    SequentialAnimation on opacity {
                        running: ring.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.55; to: 0; duration: 900 }
                    }
                }
                Rectangle {
                    x: 0; y: 0
                    width: 44; height: 44; radius: 22
                    color: Theme.colors.surfaceAlt
                    border.color: Theme.colors.bad
                    Rectangle {
                        anchors.centerIn: parent
                        readonly property bool stop: screen.studio !== null && screen.studio.recState === "recording"
                        width: stop ? 14 : 16; height: width; radius: stop ? 2 : 8
                        color: Theme.colors.bad
                    }
                }
            }
        }
        TransportButton {
            testId: "tap:studio-cycle"; accessibilityLabel: "A–B"; glyph: "A–B"
            opacity: screen.studio && screen.studio.loop.startSec != null && screen.studio.loop.endSec != null ? 1 : 0.4
            onPress: screen.studio.toggleLoop()
        }
    }

    // The output route's chip, the red dot with "REC" and the time or "Count-in…", and the input
    // meter while a take is armed.
    component StatusArea: Row {
        objectName: "view:studio-status"
        // From the states, not the children's `visible`, which a hidden row would hold false.
        readonly property bool chipShown: screen.studio !== null && screen.studio.routeChip !== ""
        readonly property bool recShown: screen.studio !== null && (screen.studio.recState === "recording" || screen.studio.recState === "countIn")
        readonly property bool meterShown: screen.studio !== null && screen.studio.inputMeterShown
        visible: chipShown || recShown || meterShown
            height: 24
        spacing: Theme.spacing(1.5)
        Rectangle {
            id: routeChip
            objectName: "view:studio-route-chip"
            readonly property string tone: screen.studio ? screen.studio.routeChipTone : ""
            visible: parent.chipShown
            anchors.verticalCenter: parent.verticalCenter
            width: routeChipText.implicitWidth + Theme.spacing(2)
            height: 22
            radius: 11
            color: "transparent"
            border.color: tone === "warn" ? Theme.colors.bad : Theme.colors.border
            Text {
                id: routeChipText
                objectName: "label:studio-route-chip"
                anchors.centerIn: parent
                text: screen.studio ? screen.studio.routeChip : ""
                color: routeChip.tone === "warn" ? Theme.colors.bad : routeChip.tone === "dim" ? Theme.colors.textDim : Theme.colors.text
                font.pixelSize: Theme.font.size.xs
            }
        }
        Row {
            id: recIndicator
            objectName: "view:studio-rec-indicator"
            visible: parent.recShown
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacing(1)
            Rectangle { width: 10; height: 10; radius: 5; color: Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: screen.studio && screen.studio.recState === "countIn" ? "Count-in…" : "REC"
                color: Theme.colors.bad
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
            RecElapsed {
                visible: screen.studio !== null && screen.studio.recState === "recording"
                startedAtMs: screen.app && screen.app.takeRecorder ? screen.app.takeRecorder.startedAtMs : 0
            }
        }
        InputLevelMeter {
            id: statusMeter
            objectName: "view:studio-status-meter"
            compact: true
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.meterShown
        }
    }

    component SpeedSection: Column {
        spacing: Theme.spacing(0.5)
        Text { text: screen.phone ? "Playback Speed" : "Speed"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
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
                tourAnchor: "paSpeedRow"
                min: 20; max: 200
                value: screen.studio ? screen.studio.speedPercent : 100
                ticks: [20, 50, 100, 150, 200]
                snap: [100]; snapRadius: 3
                onChange: (v) => screen.studio.changeSpeed(v)
            }
        }
    }

    // Pitch and its fine correction.
    component PitchSection: Column {
        spacing: Theme.spacing(0.5)
        Text { text: "Pitch"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        // Too narrow for a slider one can drag beside the chips (a phone in landscape): the
        // slider takes a line of its own under them.
        Item {
            id: pitchRow
            width: parent.width
            readonly property real gap: Theme.spacing(1)
            readonly property real chipsW: pitchChips.width + gap + cents.width
            readonly property bool stacked: width - chipsW - gap < 100
            height: stacked ? pitchChips.height + gap + pitchSlider.height : Math.max(pitchChips.height, pitchSlider.height, cents.height)
            Row {
                id: pitchChips
                spacing: pitchRow.gap
                Chip { id: down; objectName: "chip:studio-pitch-down"; label: "\u22121"; repeat: true; onPress: screen.studio.changePitch(screen.studio.pitchSemitones - 1) }
                Chip {
                    id: pitchValue
                    objectName: "chip:studio-pitch"
                    width: 64
                    label: screen.studio ? screen.signed(screen.studio.pitchSemitones, " st") : "0 st"
                    onPress: screen.studio.changePitch(0)
                }
                Chip {
                    id: up
                    objectName: "chip:studio-pitch-up"
                    label: "+1"; repeat: true
                    Tour.anchor: "paPitchUp"
                    Tour.anchorEnabled: true
                    onPress: screen.studio.changePitch(screen.studio.pitchSemitones + 1)
                }
            }
            Slider {
                id: pitchSlider
                objectName: "slider:studio-pitch"
                x: pitchRow.stacked ? 0 : pitchChips.width + pitchRow.gap
                y: pitchRow.stacked ? pitchChips.height + pitchRow.gap : 0
                width: pitchRow.stacked ? pitchRow.width : pitchRow.width - pitchRow.chipsW - 2 * pitchRow.gap
                accessibilityLabel: "Pitch"
                min: -12; max: 12
                value: screen.studio ? screen.studio.pitchSemitones : 0
                ticks: [-12, -6, 0, 6, 12]
                snap: [0]; snapRadius: 0.6
                onChange: (v) => screen.studio.changePitch(Math.round(v))
            }
            Chip {
                id: cents
                objectName: "chip:studio-cents"
                x: pitchRow.stacked ? pitchChips.width + pitchRow.gap : pitchRow.width - width
                label: screen.studio ? screen.signed(screen.studio.pitchCents, "¢") : "0¢"
                onPress: screen.centsOpen = true
            }
        }
    }

    component CycleSection: Item {
        id: cycleRow
        height: 36
        Column {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            Text { text: "Cycle"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Text {
                objectName: "label:studio-cycle"
                width: Math.min(implicitWidth, cycleRow.width - Theme.spacing(8))
                elide: Text.ElideRight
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

    // The markers: "+" (or M) drops one at the playhead; a chip plays from its marker, and its cross
    // (or a long press) deletes it.
    component MarkersSection: Column {
        id: markersSection
        // Where the desktop's transport row does not hold the export, it closes this header.
        property bool exportShown: false
        spacing: Theme.spacing(0.5)
        Item {
            width: parent.width
            height: 28
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: screen.phone ? "Markers" : "Markers (M)"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Chip {
                objectName: "chip:studio-marker-add"
                anchors { right: markersExport.visible ? markersExport.left : parent.right; rightMargin: markersExport.visible ? Theme.spacing(1) : 0
                          verticalCenter: parent.verticalCenter }
                label: "+"
                onPress: screen.addMarker()
            }
            ExportButton {
                id: markersExport
                height: 28
                visible: markersSection.exportShown
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            }
        }
        Flow {
            objectName: "view:studio-markers"
            width: parent.width
            spacing: Theme.spacing(1)
            Repeater {
                model: screen.studio ? screen.studio.markers : []
                delegate: MarkerChip {}
            }
        }
    }
    component MarkerChip: Row {
        id: markerChip
        required property var modelData
        Chip {
            objectName: "chip:studio-marker-" + markerChip.modelData.id
            label: markerChip.modelData.text
            onPress: screen.studio.playFromMarker(markerChip.modelData.id)
            onLongPress: screen.deleteMarker(markerChip.modelData)
        }
        Tappable {
            testId: "tap:studio-marker-delete-" + markerChip.modelData.id
            accessibilityLabel: "Delete marker " + markerChip.modelData.text
            anchors.verticalCenter: parent.verticalCenter
            round: true; size: 24
            hitSlop: 2
            onPress: screen.deleteMarker(markerChip.modelData)
            Icon { anchors.centerIn: parent; name: "close"; size: 12; color: Theme.colors.textDim }
        }
    }

    // The export of what one hears, named as such, a spinner in it while it runs.
    component ExportButton: PrimaryButton {
        objectName: "tap:studio-export"
        height: 32
        icon: "share"
        label: "Export"
        busy: screen.studio !== null && screen.studio.exporting
        disabled: screen.studio !== null && screen.studio.rendering
        onPress: screen.exportOpen = true
    }


    // Both lane heads: inline beside the lanes, or in the controls menu's "Mix" section.
    component LaneHeads: Column {
        id: heads
        property bool compactHead: false
        readonly property alias takeOptions: takeHead.optionsItem
        spacing: Timeline.laneGap
        TakeLaneHead {
            lane: "backing"
            width: heads.compactHead ? heads.width : screen.headW
            height: heads.compactHead ? implicitHeight : screen.laneH
            implicitHeight: 76
            label: "Backing track"
            gainText: screen.lanes.backingDb || "0 dB"
            faderDb: screen.lanes.backingFaderDb || 0
            muted: screen.lanes.backingMute === true
            soloed: screen.lanes.backingSolo === true
            dim: screen.lanes.backingDim === true
            showFader: !screen.phoneLandscape
            onMute: screen.studio.toggleLaneMute("backing")
            onSolo: screen.studio.toggleLaneSolo("backing")
            onFader: (db) => screen.studio.setLaneFader("backing", db)
        }
        TakeLaneHead {
            id: takeHead
            lane: "take"
            width: heads.compactHead ? heads.width : screen.headW
            height: heads.compactHead ? implicitHeight : screen.laneH
            implicitHeight: 76
            label: screen.lanes.takeLabel || "Your take"
            gainText: screen.lanes.takeDb || "0 dB"
            faderDb: screen.lanes.takeFaderDb || 0
            muted: screen.lanes.takeMute === true
            soloed: screen.lanes.takeSolo === true
            dim: screen.lanes.takeDim === true
            showFader: !screen.phoneLandscape
            optionsShown: true
            onMute: screen.studio.toggleLaneMute("take")
            onSolo: screen.studio.toggleLaneSolo("take")
            onFader: (db) => screen.studio.setLaneFader("take", db)
            onOpenOptions: { screen.takeMenuAnchor = takeHead.optionsItem; screen.takeMenuOpen = true }
        }
    }

    StudioControlsMenu {
        anchors.fill: parent
        open: screen.menuOpen && screen.compact
        onClose: screen.menuOpen = false
        // A strip window keeps its scroll bar and tempo row here.
        WindowScrollBar {
            visible: screen.stripMode
            testId: "drag:studio-menu-scroll"
            width: parent.width
            durationSec: screen.studio ? screen.studio.durationSec : 0
            viewStartSec: screen.viewS
            viewEndSec: screen.viewE
            onSetWindow: (a, b) => screen.studio.setWindowFromBar(a, b)
            onDragActive: (on) => { screen.dragging = on; screen.studio.setDragging(on) }
        }
        Loader { width: parent.width; active: screen.stripMode && screen.menuOpen; visible: active; sourceComponent: tempoRow }
        Column {
            visible: screen.laneShown
            width: parent.width
            spacing: Theme.spacing(1)
            Text { text: "Mix"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            LaneHeads { width: parent.width; compactHead: true }
        }
        Loader {
            width: parent.width
            active: screen.compact
            sourceComponent: controlsBody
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
            Chip { label: "\u22125¢"; objectName: "chip:studio-cents-minus5"; repeat: true; onPress: screen.studio.changeCents(screen.studio.pitchCents - 5) }
            Chip { label: "\u22121¢"; objectName: "chip:studio-cents-minus1"; repeat: true; onPress: screen.studio.changeCents(screen.studio.pitchCents - 1) }
            Chip {
                objectName: "chip:studio-cents-value"
                label: screen.studio ? screen.signed(screen.studio.pitchCents, "¢") : "0¢"
                onPress: screen.studio.changeCents(0)
            }
            Chip { label: "+1¢"; objectName: "chip:studio-cents-plus1"; repeat: true; onPress: screen.studio.changeCents(screen.studio.pitchCents + 1) }
            Chip { label: "+5¢"; objectName: "chip:studio-cents-plus5"; repeat: true; onPress: screen.studio.changeCents(screen.studio.pitchCents + 5) }
        }
        PrimaryButton {
            objectName: "btn:studio-detect-tuning"
            label: screen.studio && screen.studio.tuningBusy ? "Analysing…" : "Detect & fix to 440"
            disabled: screen.studio !== null && screen.studio.tuningBusy
            onPress: screen.studio.detectTuning()
        }
        PrimaryButton { label: "Done"; filled: true; onPress: screen.centsOpen = false }
    }

    // Before every take: how the listening changes the take, the route's reminder, the input.
    AdaptiveSheet {
        id: preRecord
        objectName: "view:studio-prerecord"
        visible: screen.preRecordOpen
        // The title wraps: on one line it would not fit the card.
        header: infoHidden ? null : preRecordTitle
        desktopWidth: 440
        readonly property bool infoHidden: screen.studio !== null && screen.studio.speakerInfoHidden
        onClose: { screen.preRecordOpen = false; screen.studio.disarm() }
        Column {
            visible: !preRecord.infoHidden
            width: parent.width
            spacing: Theme.spacing(1)
            Repeater {
                model: ["When you listen through the speaker, the microphone hears the backing track together with your instrument. The app saves both inside one recording.",
                        "When you wear wired headphones, the microphone hears only your instrument. The app saves your instrument on its own track.",
                        "The app checks your audio output before every take and records the right way. You do not have to choose anything."]
                delegate: Text {
                    required property string modelData
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: modelData
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
        }
        Row {
            spacing: Theme.spacing(1)
            Toggle {
                objectName: "toggle:studio-speaker-info-hidden"
                accessibilityLabel: "Don’t show again"
                value: preRecord.infoHidden
                onValueChange: (v) => screen.studio.speakerInfoHidden = v
            }
            Text { text: "Don’t show again"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm; anchors.verticalCenter: parent.verticalCenter }
        }
        Text {
            objectName: "label:studio-route-reminder"
            width: parent.width
            wrapMode: Text.WordWrap
            text: screen.studio ? screen.studio.routeReminder : ""
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        RecInputRow {
            visible: screen.app !== null && screen.app.audioDevices !== undefined && screen.app.audioDevices !== null
            devices: screen.app ? screen.app.audioDevices || null : null
        }
        InputLevelMeter {
            objectName: "view:studio-input-meter"
            visible: screen.preRecordOpen
            width: parent.width
            hint: false
        }
        PrimaryButton {
            objectName: "btn:studio-start-recording"
            label: "Start recording"
            filled: true
            onPress: { screen.preRecordOpen = false; screen.studio.confirmPreRecord() }
        }
    }

    Component {
        id: preRecordTitle
        Text {
            objectName: "label:studio-prerecord-title"
            text: "How you listen changes your recording"
            wrapMode: Text.WordWrap
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.Bold
        }
    }

    // A Bluetooth output the user has not named yet: a speaker records, headphones cannot.
    AdaptiveSheet {
        objectName: "view:studio-bt-question"
        visible: screen.btQuestionDevice !== ""
        header: btQuestionTitle
        desktopWidth: 440
        onClose: { screen.btQuestionDevice = ""; screen.studio.disarm() }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Your sound goes to " + screen.btQuestionDevice + " over Bluetooth. The system does not tell the app what kind of device that is, so tell it once. The app will remember your answer for this device."
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            spacing: Theme.spacing(1)
            PrimaryButton {
                objectName: "btn:studio-bt-speaker"
                label: "Speaker"
                filled: true
                onPress: { screen.btQuestionDevice = ""; screen.studio.answerBluetooth("speaker") }
            }
            PrimaryButton {
                objectName: "btn:studio-bt-headphones"
                label: "Headphones"
                onPress: { screen.btQuestionDevice = ""; screen.studio.answerBluetooth("headphones") }
            }
        }
    }

    Component {
        id: btQuestionTitle
        Text {
            text: "Is this a speaker or a pair of headphones?"
            wrapMode: Text.WordWrap
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.Bold
        }
    }

    // Speed or pitch is on: the take is recorded over a render of what is heard.
    AdaptiveSheet {
        objectName: "view:studio-render-ask"
        visible: screen.renderAskOpen || (screen.studio !== null && screen.studio.rendering)
        title: ""
        desktopWidth: 400
        onClose: if (!screen.studio.rendering) screen.renderAskOpen = false
        Text {
            visible: !screen.studio || !screen.studio.rendering
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Speed or pitch is active. To record over this track, it first needs to be rendered with these settings."
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            visible: screen.studio !== null && screen.studio.rendering
            spacing: Theme.spacing(1)
            Spinner { width: 16; height: 16; color: Theme.colors.primary }
            Text { text: "Rendering…"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
        }
        Row {
            visible: !screen.studio || !screen.studio.rendering
            spacing: Theme.spacing(1)
            PrimaryButton {
                objectName: "btn:studio-render-record"
                label: "Render & record"
                filled: true
                onPress: { screen.renderAskOpen = false; screen.studio.renderAndRecord() }
            }
            PrimaryButton { label: "Cancel"; onPress: screen.renderAskOpen = false }
        }
    }

    TakeMenu {
        visible: screen.takeMenuOpen && screen.laneShown
        anchorItem: screen.takeMenuAnchor
        backingName: screen.studio ? screen.studio.backingName : ""
        rows: visible && screen.studio ? screen.studio.takeMenuRows() : []
        activeId: screen.lanes.takeId || ""
        onClose: screen.takeMenuOpen = false
        onSelect: (id) => { screen.takeMenuOpen = false; screen.studio.chooseTake(id) }
        onDeleteRow: (row) => screen.afterMenuClosed(() => { screen.pendingDelete = row })
        onSync: screen.afterMenuClosed(() => { screen.syncOpen = true })
        onHide: { screen.takeMenuOpen = false; screen.studio.hideTakes() }
    }
    TakeSyncSheet {
        visible: screen.syncOpen
        anchorItem: screen.takeMenuAnchor
        valueMs: screen.studio ? screen.studio.takeNudgeMs : 0
        onClose: screen.syncOpen = false
        onStep: (d) => screen.studio.changeNudge(screen.studio.takeNudgeMs + d)
        onReset: screen.studio.changeNudge(0)
    }
    ConfirmDialog {
        objectName: "view:studio-take-delete"
        visible: screen.pendingDelete !== null
        title: screen.pendingDelete ? "Delete \u201c" + screen.pendingDelete.label + "\u201d?" : ""
        message: "The recording is removed from Recordings too. This can't be undone."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { const row = screen.pendingDelete; screen.pendingDelete = null; if (row) screen.studio.deleteTake(row.id) }
        onCancel: screen.pendingDelete = null
    }

    ConfirmDialog {
        objectName: "view:studio-trim-ask"
        visible: screen.trimAsk !== ""
        title: "Trim to the loop"
        message: screen.trimAsk
        confirmLabel: "Trim"
        onConfirm: { screen.trimAsk = ""; screen.studio.trimToLoop() }
        onCancel: screen.trimAsk = ""
    }

    // The silent count-in: the number, large, over the studio.
    Text {
        objectName: "view:studio-count-in"
        visible: screen.studio !== null && screen.studio.recState === "countIn" && screen.studio.countIn > 0
        anchors.centerIn: parent
        text: screen.studio ? screen.studio.countIn : ""
        color: Theme.colors.bad
        font.pixelSize: 120
        font.weight: Font.Bold
        z: 50
    }

    TakeSavedCard {
        take: screen.studio ? screen.studio.takeCard : null
        songs: screen.app && screen.app.takes ? screen.app.takes.songs() : []
        songId: take ? take.pieceId : null
        testIdSuffix: "-playalong"
        property string typedName: ""
        onTakeChanged: typedName = take ? take.name : ""
        onChangeName: (name) => typedName = name
        onClose: (done) => screen.studio.closeTakeCard(typedName, done)
        onDismissed: if (screen.afterCard !== null) screen.openTake()
        onDiscard: {
            const t = screen.studio.takeCard
            if (t && screen.app && screen.app.takes) screen.app.takes.discard(t.id, t.uri)
            screen.studio.closeTakeCard("", false)
        }
        onPickSong: (id) => { const t = screen.studio.takeCard; if (t && screen.app.takes) screen.app.takes.pickSong(t.id, id) }
        onCreateSong: (title) => { const t = screen.studio.takeCard; if (t && screen.app.takes) screen.app.takes.createSong(t.id, title) }
    }
    Timer { id: openTakeFallback; interval: 1500; onTriggered: screen.openTake() }
    function openTake() {
        openTakeFallback.stop()
        const id = screen.afterCard
        screen.afterCard = null
        if (id !== null && id !== undefined && id !== "" && screen.app && screen.app.navigator)
            screen.app.navigator.navigate("Projects", { openTakeId: id })
    }

    ExportSheet {
        visible: screen.exportOpen
        studio: screen.studio
        onClose: if (!screen.studio.exporting) screen.exportOpen = false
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

    function openPiano() { if (app && app.navigator) app.navigator.navigate("Piano") }

    Component { id: miniTransport; MiniTransport {} }
    // Over the strip window's waveform or lanes: the mini transport and the recording pill.
    Component {
        id: stripControls
        Row {
            objectName: "view:studio-strip-controls"
            spacing: Theme.spacing(1)
            MiniTransport {}
            RecordingPill {}
        }
    }
    Component { id: recordingPill; RecordingPill {} }

    // The compact transport of the panel bar and the strip window: to the start, play or pause.
    component MiniTransport: Row {
        spacing: Theme.spacing(0.5)
        Tappable {
            testId: "tap:studio-mini-to-start"
            accessibilityLabel: "To start"
            round: true; size: 26
            onPress: screen.studio.toStart()
            Text { anchors.centerIn: parent; text: "|\u25c0"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xs }
        }
        Tappable {
            testId: "tap:studio-mini-play"
            accessibilityLabel: screen.studio && screen.studio.playing ? "Pause" : "Play"
            round: true; size: 26
            onPress: screen.studio.togglePlay()
            Rectangle {
                width: 26; height: 26; radius: 13
                color: Theme.colors.primary
                Text {
                    anchors.centerIn: parent
                    text: screen.studio && screen.studio.playing ? "\u275a\u275a" : "\u25b6"
                    color: Theme.colors.textOnAccent
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
    }

    // The record control as a pill: "REC" with the time while a take runs, "Count-in…" before it.
    component RecordingPill: Tappable {
        id: pill
        readonly property string state_: screen.studio ? screen.studio.recState : "idle"
        readonly property bool live: state_ === "recording" || state_ === "countIn"
        testId: "tap:studio-rec-pill"
        visible: screen.studio !== null && screen.studio.recordOffered
        accessibilityLabel: state_ === "recording" ? "Stop recording" : state_ === "countIn" ? "Cancel the count-in" : "Record"
        disabled: screen.studio !== null && screen.studio.recBusy
        width: pillRow.implicitWidth + Theme.spacing(2)
        height: 26
        onPress: screen.studio.pressRecord()
        Rectangle {
            width: pill.width; height: 26; radius: 13
            color: pill.live ? Qt.rgba(Theme.colors.bad.r, Theme.colors.bad.g, Theme.colors.bad.b, 0.16) : Theme.colors.surfaceAlt
            border.color: pill.live ? Theme.colors.bad : Theme.colors.border
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: Theme.spacing(0.5)
                Rectangle { width: 8; height: 8; radius: 4; color: Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: pill.state_ === "recording" ? "REC" : pill.state_ === "countIn" ? "Count-in\u2026" : "Record"
                    color: pill.live ? Theme.colors.bad : Theme.colors.text
                    font.pixelSize: Theme.font.size.xs
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
                RecElapsed {
                    visible: pill.state_ === "recording"
                    startedAtMs: screen.app && screen.app.takeRecorder ? screen.app.takeRecorder.startedAtMs : 0
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // The phone's transport: square buttons, smaller in a narrow window, and the recording
    // indicator at the right while a take runs or counts in.
    component PhoneTransport: Item {
        id: pt
        readonly property real button: screen.lay.sqButton || 34
        readonly property real playSize: screen.lay.sqPlay || 38
        readonly property real gap: screen.lay.sqGap || 7
        height: playSize
        Row {
            objectName: "view:studio-phone-transport"
            spacing: pt.gap
            anchors.verticalCenter: parent.verticalCenter
            SquareButton { testId: "tap:studio-to-start"; accessibilityLabel: "To start"; glyph: "|\u25c0"; side: pt.button; onPress: screen.studio.toStart() }
            SquareButton { testId: "tap:studio-back10"; accessibilityLabel: "Back 10 seconds"; glyph: "\u221210"; side: pt.button; onPress: screen.studio.skip(-10) }
            SquareButton {
                testId: "tap:studio-play"
                accessibilityLabel: screen.studio && screen.studio.playing ? "Pause" : "Play"
                tourAnchor: screen.phone ? "paPlay" : ""
                glyph: screen.studio && screen.studio.playing ? "\u275a\u275a" : "\u25b6"
                side: pt.playSize
                accent: true
                onPress: screen.studio.togglePlay()
            }
            SquareButton { testId: "tap:studio-fwd10"; accessibilityLabel: "Forward 10 seconds"; glyph: "+10"; side: pt.button; onPress: screen.studio.skip(10) }
            SquareButton {
                testId: "tap:studio-record"
                visible: screen.studio !== null && screen.studio.recordOffered
                accessibilityLabel: screen.studio && screen.studio.recState === "recording" ? "Stop recording" : "Record"
                disabled: screen.studio !== null && screen.studio.recBusy
                glyph: screen.studio && screen.studio.recState === "recording" ? "\u25a0" : "\u25cf"
                glyphColor: Theme.colors.bad
                side: pt.playSize
                onPress: screen.studio.pressRecord()
            }
        }
        Row {
            objectName: "view:studio-phone-rec-indicator"
            visible: screen.studio !== null && (screen.studio.recState === "recording" || screen.studio.recState === "countIn")
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: Theme.spacing(0.5)
            Rectangle { width: 8; height: 8; radius: 4; color: Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: screen.studio && screen.studio.recState === "countIn" ? "Count-in\u2026" : "REC"
                color: Theme.colors.bad
                font.pixelSize: Theme.font.size.xs
                font.weight: Font.DemiBold
            }
            RecElapsed {
                visible: screen.studio !== null && screen.studio.recState === "recording"
                startedAtMs: screen.app && screen.app.takeRecorder ? screen.app.takeRecorder.startedAtMs : 0
            }
        }
    }
    component SquareButton: Tappable {
        id: sb
        property string glyph: ""
        property real side: 34
        property bool accent: false
        property color glyphColor: accent ? Theme.colors.textOnAccent : Theme.colors.text
        objectName: testId
        width: side; height: side
        Rectangle {
            width: sb.side; height: sb.side; radius: Theme.radius.sm
            color: sb.accent ? Theme.colors.primary : Theme.colors.surfaceAlt
            border.color: sb.accent ? Theme.colors.primary : Theme.colors.border
            Text { anchors.centerIn: parent; text: sb.glyph; color: sb.glyphColor; font.pixelSize: Theme.font.size.xs }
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
