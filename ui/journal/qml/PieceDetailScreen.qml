// One song: its level, sections, tempo and tempo history, practice figures, diary and previous
// sessions on the Dashboard, its scores, backing tracks and takes on Files, and the button that
// starts practising it. Everything follows the song's live rows.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Tour
import Tarvello.Journal

Rectangle {
    id: screen
    objectName: "screen:piece-detail"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property string pieceId: params.pieceId || ""
    readonly property bool tourDemoChart: app !== null && !!app.tour && app.tour.phase === "running" && pieceId === TourDemo.songId
    function tourDemoPoints() {
        const now = Date.now(), day = 86400000
        return [56, 62, 60, 70, 76, 84].map((bpm, i) => ({ bpm: bpm, date: now - (15 - 3 * i) * day }))
    }
    readonly property QtObject actions: app ? app.journal : null
    readonly property QtObject practice: app && app.practiceSession ? app.practiceSession : null
    readonly property bool phoneLandscape: layout ? (layout.landscape === true && layout.isDesktop !== true) : false
    readonly property var page: model.value
    readonly property bool loaded: !!page
    readonly property bool sessionRunning: practice !== null && practice.sessionId !== null && practice.sessionId !== undefined
    readonly property bool sessionHere: sessionRunning && String(practice.pieceId) === pieceId
    property string tab: "dashboard"
    property bool editingSessions: false
    property string keypadFor: ""   // "current" or "target"
    property bool historyOpen: false
    property real shownLevel: 0
    property bool swept: false
    color: Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function goBack() { if (app && app.navigator) app.navigator.goBack() }
    function alert(title, message, buttons) { app.alerts.alertFromQml(title, message, buttons || []) }
    function prompt(request, answer) { Overlays.promptText(request, answer) }

    PieceDetailModel { id: model; pieceId: screen.pieceId }
    onPieceIdChanged: if (actions && pieceId !== "") actions.openSong(pieceId)
    Component.onCompleted: { if (actions && pieceId !== "") actions.openSong(pieceId); startSweep() }

    // While a session on this song runs, the week and day figures move on once a minute.
    Timer {
        interval: 60000
        repeat: true
        running: screen.sessionHere && screen.focused
        onTriggered: model.minute = model.minute + 1
    }

    // The level's intro sweep, once per page, after the song first loads.
    // The model may answer before the page completes, so both ends ask.
    function startSweep() { if (loaded && !swept) { swept = true; settleTo.to = page.level; sweep.start() } }
    onLoadedChanged: startSweep()
    onPageChanged: if (loaded && swept && !sweep.running) shownLevel = page.level
    SequentialAnimation {
        id: sweep
        NumberAnimation { target: screen; property: "shownLevel"; from: 0; to: 10; duration: 520; easing.type: Easing.OutCubic }
        PauseAnimation { duration: 90 }
        NumberAnimation { id: settleTo; target: screen; property: "shownLevel"; duration: 470; easing.type: Easing.InOutQuad }
        ScriptAction { script: screen.shownLevel = screen.page ? screen.page.level : 0 }
    }

    function songMenu() {
        alert(page.title, "", [
            { text: t("journal.renamePiece", "Rename piece"), onPress: () => screen.prompt({ title: t("journal.renamePiece", "Rename piece"), defaultValue: page.title },
                  (text) => { if (text !== null && text !== undefined && text.trim() !== "") actions.renameSong(pieceId, text) }) },
            { text: t("journal.composerLabel", "Composer"), onPress: () => screen.editComposer() },
            { text: t("journal.archive", "Archive"), onPress: () => { actions.archiveSong(pieceId); screen.goBack() } },
            { text: t("journal.deletePiece", "Delete piece"), style: "destructive", onPress: () => screen.confirmDelete() },
            { text: t("common.cancel", "Cancel"), style: "cancel" }])
    }
    function editComposer() {
        prompt({ title: t("journal.composerLabel", "Composer"), defaultValue: page.composer },
               (text) => { if (text !== null && text !== undefined) actions.setComposer(pieceId, text) })
    }
    function confirmDelete() {
        alert(t("journal.deletePiece", "Delete piece"), t("journal.deletePieceConfirm", "Delete \"{{title}}\"? Reversible from the database.", { title: page.title }), [
            { text: t("common.cancel", "Cancel"), style: "cancel" },
            { text: t("common.delete", "Delete"), style: "destructive", onPress: () => { actions.deleteSong(pieceId); screen.goBack() } }])
    }
    function tapLevel(n) {
        if (sweep.running) { sweep.stop(); shownLevel = n }
        actions.tapSongLevel(pieceId, page.level, n)
    }
    function startPractice() {
        const tempo = page.tempo.current !== null ? page.tempo.current : page.tempo.target
        actions.startPractice(pieceId, page.title, tempo)
        navigate("Home")
    }
    function practicePressed() {
        if (sessionHere) { practice.end(); return }
        if (sessionRunning) {
            alert(t("session.switchTitle", "Switch song?"), t("session.switchMsg", "This ends the current session."), [
                { text: t("common.cancel", "Cancel"), style: "cancel" },
                { text: t("session.switchConfirm", "Switch"), onPress: () => screen.startPractice() }])
            return
        }
        startPractice()
    }
    function addSection() {
        prompt({ title: t("sections.nameTitle", "Name the section"), message: t("sections.nameHint", "Intro · Verse · Chorus · Bridge · Solo · Outro") }, (text) => {
            if (text === null || text === undefined || text.trim() === "") return
            const id = actions.addSection(pieceId, text)
            if (id !== "") navigate("SectionDetail", { sectionId: id, name: text.trim() })
        })
    }
    function sectionMenu(s, index) {
        const list = page.sections
        const buttons = []
        if (!s.first) buttons.push({ text: t("sections.moveUp", "Move up"), onPress: () => actions.swapSections(s.id, s.sortOrder, list[index - 1].id, list[index - 1].sortOrder) })
        if (!s.last) buttons.push({ text: t("sections.moveDown", "Move down"), onPress: () => actions.swapSections(s.id, s.sortOrder, list[index + 1].id, list[index + 1].sortOrder) })
        buttons.push({ text: t("sections.delete", "Delete section"), style: "destructive", onPress: () => screen.alert(
            t("sections.deleteConfirm", "Delete \"{{name}}\"?", { name: s.name }),
            t("sections.deleteMsg", "The section, its preset and its notes are removed. Its takes stay in Recordings, and the song is not affected."), [
                { text: t("common.cancel", "Cancel"), style: "cancel" },
                { text: t("common.delete", "Delete"), style: "destructive", onPress: () => actions.deleteSection(s.id) }]) })
        buttons.push({ text: t("common.cancel", "Cancel"), style: "cancel" })
        alert(s.name, "", buttons)
    }
    function confirmDeleteSession(s) {
        alert(t("journal.deleteSessionTitle", "Delete this session?"),
              t("journal.deleteSessionMsg", "{{label}} · it leaves the journal and stops counting. Recordings are kept.", { label: s.label }), [
            { text: t("common.delete", "Delete"), style: "destructive", onPress: () => actions.deleteSession(s.id) },
            { text: t("common.cancel", "Cancel"), style: "cancel" }])
    }
    function confirmDeleteBacking(b) {
        alert(t("projects.deleteBacking", "Delete backing track?"),
              t("scores.deletePermanent", "This permanently removes the file from this device. This cannot be undone."), [
            { text: t("common.cancel", "Cancel"), style: "cancel" },
            { text: t("common.delete", "Delete"), style: "destructive", onPress: () => actions.deleteBacking(b.id) }])
    }
    // What to do once an imported backing is kept: "open" the studio with it, or "rec" to record over it.
    property string afterAudio: "open"
    function addFiles() {
        alert(t("journal.addFilesTile", "Add score · backing · take"), "", [
            { text: t("scores.add", "Add score"), onPress: () => scorePicker.open() },
            { text: t("journal.addAudio", "Add audio files"), onPress: () => { screen.afterAudio = "open"; audioPicker.open() } },
            { text: t("journal.recordTake", "Record a take"), onPress: () => screen.recordTake() },
            { text: t("common.cancel", "Cancel"), style: "cancel" }])
    }
    function recordTake() {
        if (page.newestBackingId !== "") { navigate("Recording", { backingId: page.newestBackingId, pieceId: pieceId, rec: true }); return }
        afterAudio = "rec"
        audioPicker.open()
    }
    function scorePicked(result) {
        if (result.ok) {
            const id = actions.addScores(pieceId, result.scores)
            if (id !== "") navigate("Score", { scoreId: id })
            return
        }
        if (result.reason === "unsupported")
            alert(t("scores.title", "Scores"), result.closed ? t("scores.unsupportedNative", "This score format can't be opened here. Export it as PDF or MusicXML, then add that file.")
                                                            : t("scores.formatHelp", "Add a PDF, a picture, a Guitar Pro file (.gp, .gp3–.gp5, .gpx) or MusicXML (.musicxml, .xml, .mxl)."))
        else if (result.reason === "copyFailed")
            alert("Tarvello", result.message ? result.message : t("scores.importError", "Could not import that file."))
        else if (result.reason === "playlist")
            alert("Tarvello", t("journal.addSongIrealPlaylist", "This is a whole iReal playlist — import it from Scores, then attach the tune."))
    }

    SongMaterial {
        id: material
        onBackingPicked: (result) => {
            if (result.ok) {
                const id = screen.actions.addBacking(screen.pieceId, result)
                if (id === "") return
                screen.navigate("Recording", screen.afterAudio === "rec" ? { backingId: id, pieceId: screen.pieceId, rec: true } : { backingId: id })
                return
            }
            if (result.reason === "unsupported")
                screen.alert("Tarvello", screen.t("studio.daw.importUnsupported", "That audio format isn’t supported here. Use WAV, AIFF, MP3, M4A/AAC or ALAC — not OGG, Opus or FLAC."))
            else if (result.reason === "undecodable")
                screen.alert("Tarvello", screen.t("studio.daw.loadError", "Couldn't load this audio — the format may be unsupported."))
            else
                screen.alert("Tarvello", screen.t("studio.daw.importError", "Could not import that file."))
        }
    }
    PickFileDialog {
        id: scorePicker
        title: screen.t("scores.add", "Add score")
        nameFilters: ["Scores (*.pdf *.png *.jpg *.jpeg *.webp *.gp *.gp3 *.gp4 *.gp5 *.gpx *.musicxml *.xml *.mxl)", "All files (*)"]
        onPicked: (files, file) => screen.scorePicked(material.importScore(file))
    }
    PickFileDialog {
        id: audioPicker
        title: screen.t("journal.addAudio", "Add audio files")
        nameFilters: mediaFilters
        onPicked: (files, file) => material.pickBacking(file)
    }

    Text {
        anchors.centerIn: parent
        visible: !screen.loaded
        text: "\u2014"
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xl
    }

    Flickable {
        id: flick
        objectName: "view:piece-scroll"
        anchors.fill: parent
        visible: screen.loaded
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Tour.scroller: true

        Column {
            id: column
            width: Math.min(flick.width - 32, screen.phoneLandscape ? 1100 : 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            Item {
                width: parent.width
                height: 40
                Tappable {
                    testId: "tap:edit-composer"
                    accessibilityLabel: screen.t("journal.composerLabel", "Composer")
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: composerText.implicitWidth
                    implicitHeight: 32
                    onPress: screen.editComposer()
                    Text {
                        id: composerText
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.page ? screen.page.composerLine : ""
                        color: screen.page && screen.page.composer !== "" ? Theme.colors.textDim : Theme.colors.primary
                        font.pixelSize: Theme.font.size.md
                    }
                }
                Tappable {
                    testId: "tap:more"
                    accessibilityLabel: "More"
                    round: true
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    onPress: screen.songMenu()
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: Theme.colors.surfaceAlt
                        Icon { anchors.centerIn: parent; name: "dots"; size: 18; color: Theme.colors.text }
                    }
                }
            }

            Segmented {
                objectName: "view:piece-tabs"
                width: parent.width
                Tour.anchor: "spFilesTab"
                options: [{ label: screen.t("journal.tabProgress", "Dashboard"), value: "dashboard" },
                          { label: screen.t("journal.tabFiles", "Files"), value: "files" }]
                value: screen.tab
                onChange: (v) => screen.tab = v
            }

            PrimaryButton {
                objectName: "tap:practice-song"
                width: parent.width
                filled: !screen.sessionHere
                active: screen.sessionHere
                accessibilityLabel: screen.sessionHere ? screen.t("session.stop", "Stop") : screen.t("session.practice", "Practice")
                label: screen.sessionHere ? screen.t("session.stop", "Stop") : (screen.page ? screen.page.practiceLabel : "")
                onPress: screen.practicePressed()
            }

            // ---- Dashboard
            LandscapeColumns {
                id: dash
                width: parent.width
                visible: screen.tab === "dashboard"
                two: screen.phoneLandscape

                Column {
                    width: dash.columnWidth
                    spacing: 16

                    Card {
                        width: parent.width
                        Text { text: screen.t("journal.progressBarTitle", "Progress bar"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        LevelBoxes {
                            width: parent.width
                            tourAnchor: "spProgress"
                            boxes: screen.page ? screen.page.boxes : []
                            shown: screen.shownLevel
                            readOnly: screen.page ? screen.page.hasSections : true
                            onTapBox: (n) => screen.tapLevel(n)
                        }
                        Text {
                            visible: !!screen.page && screen.page.hasSections
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.page ? screen.page.levelLine : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                    }

                    Card {
                        width: parent.width
                        Text { text: screen.t("sections.title", "Sections"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Repeater {
                            model: screen.page ? screen.page.sections : []
                            delegate: Tappable {
                                id: sectionRow
                                required property var modelData
                                required property int index
                                testId: modelData.action
                                accessibilityLabel: modelData.name
                                width: parent ? parent.width : 0
                                implicitWidth: dash.columnWidth
                                implicitHeight: 48
                                onPress: screen.navigate("SectionDetail", { sectionId: modelData.id, name: modelData.name })
                                onLongPress: screen.sectionMenu(modelData, index)
                                MouseArea {
                                    anchors.fill: parent
                                    acceptedButtons: Qt.RightButton
                                    onClicked: screen.sectionMenu(sectionRow.modelData, sectionRow.index)
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text { text: sectionRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                    Text { text: sectionRow.modelData.tempo; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.family: Theme.font.tnum }
                                }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Repeater {
                                        model: sectionRow.modelData.bars
                                        delegate: Rectangle {
                                            required property var modelData
                                            width: 5; height: 14; radius: 1
                                            color: modelData !== "" ? modelData : Theme.colors.surfaceAlt
                                        }
                                    }
                                }
                            }
                        }
                        Tappable {
                            testId: "tap:add-section"
                            accessibilityLabel: screen.t("sections.add", "Add section")
                            width: parent.width
                            implicitWidth: dash.columnWidth
                            implicitHeight: 40
                            onPress: screen.addSection()
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Icon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: Theme.iconSize.md; color: Theme.colors.primary }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: screen.t("sections.add", "Add section")
                                    color: Theme.colors.primary
                                    font.pixelSize: Theme.font.size.md
                                }
                            }
                        }
                    }

                    Card {
                        width: parent.width
                        Text { text: screen.t("journal.tempo", "Tempo"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                        Column {
                            width: parent.width
                            spacing: 4
                            Tour.anchor: "spTempo"
                            Row {
                                spacing: 10
                                Tappable {
                                    testId: "tap:tempo-current"
                                    accessibilityLabel: screen.t("journal.currentBpmLabel", "Current BPM")
                                    implicitWidth: currentText.implicitWidth
                                    implicitHeight: currentText.implicitHeight
                                    onPress: screen.keypadFor = "current"
                                    Text {
                                        id: currentText
                                        objectName: "label:tempo-current"
                                        text: screen.page && screen.page.tempo.current !== null ? "\u2669 = " + screen.page.tempo.current : "\u2669 \u2014"
                                        color: Theme.colors.text
                                        font.pixelSize: Theme.font.size.xxl
                                        font.family: Theme.font.tnum
                                    }
                                }
                                Tappable {
                                    testId: "tap:tempo-target"
                                    accessibilityLabel: screen.t("journal.targetBpmLabel", "Target BPM")
                                    anchors.bottom: parent.bottom
                                    implicitWidth: targetText.implicitWidth
                                    implicitHeight: targetText.implicitHeight + 6
                                    onPress: screen.keypadFor = "target"
                                    Text { id: targetText; text: screen.page ? screen.page.tempo.targetLine : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
                                }
                            }
                            Text { visible: text !== ""; text: screen.page ? screen.page.tempo.gainLine : ""; color: Theme.colors.good; font.pixelSize: Theme.font.size.sm }
                            Text { visible: text !== ""; text: screen.page ? screen.page.tempo.percentLine : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                            Text { visible: text !== ""; text: screen.page ? screen.page.tempo.sectionsLine : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        }
                        PrimaryButton {
                            width: parent.width
                            label: screen.page ? screen.page.tempo.button : ""
                            onPress: screen.keypadFor = "current"
                        }
                        Tappable {
                            testId: "tap:tempo-history"
                            accessibilityLabel: screen.t("journal.tempoHistory", "Tempo history")
                            visible: !!screen.page && screen.page.sparkline.length >= 2
                            width: parent.width
                            implicitWidth: dash.columnWidth
                            implicitHeight: 56
                            onPress: screen.historyOpen = true
                            BpmSparkline {
                                objectName: "view:bpm-sparkline"
                                anchors.fill: parent
                                values: screen.page ? screen.page.sparkline : []
                                color: Theme.colors.primary
                            }
                        }
                        // The tour shows the demo song's progress with a history of its own.
                        Column {
                            objectName: "view:tour-bpm-chart"
                            visible: screen.tourDemoChart
                            width: parent.width
                            spacing: 4
                            Tour.anchor: screen.tourDemoChart ? "spBpmChart" : ""
                            Tour.anchorEnabled: screen.tourDemoChart
                            Text { text: screen.t("journal.tourChartTitle", "{{title}} · last two weeks", { title: TourDemo.songName }); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                            BpmHistoryChart {
                                width: parent.width
                                height: 160
                                points: screen.tourDemoChart ? screen.tourDemoPoints() : []
                                target: 96
                                color: Theme.colors.primary
                                targetColor: Theme.colors.primaryDim
                                axisColor: Theme.colors.border
                                labelColor: Theme.colors.textDim
                            }
                        }
                        Row {
                            width: parent.width
                            Tour.anchor: "spStats"
                            Repeater {
                                model: screen.page ? [
                                    { label: screen.t("journal.statWeek", "Week"), value: screen.page.stats.week },
                                    { label: screen.t("journal.statTotal", "Total"), value: screen.page.stats.total },
                                    { label: screen.t("journal.statLast", "Last"), value: screen.page.stats.last }] : []
                                delegate: Column {
                                    required property var modelData
                                    width: (column.width > 0 ? dash.columnWidth - 32 : 0) / 3
                                    Text { text: modelData.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                                    Text { objectName: "label:stat-" + modelData.label.toLowerCase(); text: modelData.value; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.family: Theme.font.tnum }
                                }
                            }
                        }
                    }
                }

                Column {
                    width: dash.columnWidth
                    spacing: 16

                    DiaryCard {
                        width: parent.width
                        app: screen.app
                        inputId: "input:diary-note"
                        tourAnchor: "spDiary"
                        placeholder: screen.t("journal.addNote", "Add a note\u2026")
                        notes: screen.page ? screen.page.notes : []
                        save: (text) => screen.actions.addNote(screen.pieceId, text, "")
                        onDeleteNote: (id) => screen.actions.deleteNote(id)
                    }

                    Card {
                        width: parent.width
                        Item {
                            width: parent.width
                            height: 28
                            Text { anchors.verticalCenter: parent.verticalCenter; text: screen.t("journal.previousSessions", "Previous sessions"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                            Chip {
                                objectName: "tap:piece-sessions-edit"
                                visible: !!screen.page && screen.page.sessions.length > 0
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                label: screen.editingSessions ? screen.t("common.done", "Done") : screen.t("journal.editSessions", "Edit")
                                selected: screen.editingSessions
                                onPress: screen.editingSessions = !screen.editingSessions
                            }
                        }
                        Text {
                            visible: !!screen.page && screen.page.sessions.length === 0
                            text: screen.t("journal.noSessions", "No sessions logged")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Repeater {
                            model: screen.page ? screen.page.sessions : []
                            delegate: Tappable {
                                id: sessionRow
                                required property var modelData
                                testId: modelData.action
                                accessibilityLabel: modelData.title
                                width: parent ? parent.width : 0
                                implicitWidth: dash.columnWidth
                                implicitHeight: 44
                                onPress: if (!screen.editingSessions) screen.navigate("SessionDetail", { sessionId: modelData.id })
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text { text: sessionRow.modelData.title; color: sessionRow.modelData.running ? Theme.colors.primary : Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                    Text { visible: text !== ""; text: sessionRow.modelData.takes; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                                }
                                Tappable {
                                    testId: sessionRow.modelData.deleteAction
                                    accessibilityLabel: screen.t("journal.deleteSession", "Delete session")
                                    visible: screen.editingSessions && !sessionRow.modelData.running
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    implicitWidth: 32
                                    implicitHeight: 32
                                    onPress: screen.confirmDeleteSession(sessionRow.modelData)
                                    Icon { anchors.centerIn: parent; name: "trash"; size: 18; color: Theme.colors.bad }
                                }
                            }
                        }
                    }
                }
            }

            // ---- Files
            LandscapeColumns {
                id: files
                width: parent.width
                visible: screen.tab === "files"
                two: screen.phoneLandscape

                Column {
                    width: files.columnWidth
                    spacing: 16
                    Card {
                        width: parent.width
                        Text { text: screen.t("journal.filesScore", "Score"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text { visible: !!screen.page && screen.page.scores.length === 0; text: screen.t("journal.noScore", "No score yet"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        Repeater {
                            model: screen.page ? screen.page.scores : []
                            delegate: FileRow {
                                required property var modelData
                                testId: modelData.action
                                title: modelData.title
                                meta: modelData.kind
                                trailing: screen.t("common.open", "Open") + " \u203A"
                                onPress: screen.navigate("Score", { scoreId: modelData.id })
                            }
                        }
                    }
                    Card {
                        width: parent.width
                        Text { text: screen.t("journal.filesPlayAlong", "Play Along"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text { visible: !!screen.page && screen.page.backings.length === 0; text: screen.t("journal.noBacking", "No backing track yet"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        Repeater {
                            model: screen.page ? screen.page.backings : []
                            delegate: FileRow {
                                required property var modelData
                                testId: modelData.action
                                title: modelData.name
                                meta: modelData.duration
                                trailing: screen.t("common.play", "Play") + " \u203A"
                                onPress: screen.navigate("Recording", { backingId: modelData.id })
                                onLongPress: screen.confirmDeleteBacking(modelData)
                            }
                        }
                    }
                }
                Column {
                    width: files.columnWidth
                    spacing: 16
                    Card {
                        width: parent.width
                        Text { text: screen.t("studio.recordings", "Recordings"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text { visible: !!screen.page && screen.page.recordings.length === 0; text: screen.t("journal.noRecordings", "No recordings linked"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        Repeater {
                            model: screen.page ? screen.page.recordings : []
                            delegate: FileRow {
                                required property var modelData
                                testId: modelData.action
                                title: modelData.name
                                meta: modelData.line
                                onPress: screen.navigate("Projects", { openTakeId: modelData.id })
                            }
                        }
                    }
                    AddTile {
                        width: parent.width
                        label: screen.t("journal.addFilesTile", "Add score · backing · take")
                        onPress: screen.addFiles()
                    }
                }
            }
        }
    }

    component FileRow: Tappable {
        id: fileRow
        property string title
        property string meta
        property string trailing: ""
        accessibilityLabel: title
        width: parent ? parent.width : 0
        implicitWidth: 320
        implicitHeight: 44
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - trailingText.width - 12
            Text { width: parent.width; elide: Text.ElideRight; text: fileRow.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
            Text { visible: text !== ""; text: fileRow.meta; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        }
        Text { id: trailingText; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: fileRow.trailing; color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm }
    }

    NumPadModal {
        objectName: "dialog:tempo-keypad"
        visible: screen.keypadFor !== "" && screen.loaded
        title: screen.keypadFor === "target" ? screen.t("journal.targetBpmLabel", "Target BPM") : screen.t("journal.currentBpmLabel", "Current BPM")
        initial: screen.page ? String(screen.keypadFor === "target" ? screen.page.tempo.keypadTarget : screen.page.tempo.keypadCurrent) : ""
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => { screen.actions.typeSongTempo(screen.pieceId, screen.keypadFor, text); screen.keypadFor = "" }
        onClose: screen.keypadFor = ""
    }

    BpmHistorySheet {
        anchors.fill: parent
        open: screen.historyOpen
        songTitle: screen.page ? screen.page.title : ""
        targetBpm: screen.page ? screen.page.tempo.target : 0
        points: screen.page ? screen.page.history : []
        onClose: screen.historyOpen = false
    }
}
