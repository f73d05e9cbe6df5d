// The score library (route "Scores"): the add tile, the scores of the song being practised, and the
// library with its recent files, search, five sorts, row menu and bulk selection. On the desktop the
// score opened from it shows here, in place of the library, until it is closed. Files dropped on the
// window reach the program's file handler, which imports scores the same way.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Recording
import Tarvello.Scores

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    readonly property QtObject library: app && app.scores ? app.scores : null
    readonly property QtObject session: app && app.practiceSession ? app.practiceSession : null
    readonly property QtObject desk: app && app.desktopLayout ? app.desktopLayout : null
    readonly property bool desktop: layout !== null && layout.isDesktop === true
    readonly property var detail: desk && desk.detailInfo && desk.detailInfo.route === "Score" ? desk.detailInfo.params : null
    readonly property string detailScoreId: desktop && detail && detail.scoreId && String(detail.scoreId) !== closedId ? String(detail.scoreId) : ""
    // The score just closed here, until the detail names another.
    property string closedId: ""
    onDetailChanged: if (!detail || String(detail.scoreId) !== closedId) closedId = ""
    readonly property var lib: model.value
    readonly property var libraryRows: lib ? lib.library : []
    readonly property var recentRows: lib ? lib.recent : []
    readonly property var foundRows: lib ? lib.found : []
    readonly property var practicingRows: lib ? lib.practicing : []
    readonly property var projects: lib ? lib.projects : []
    readonly property bool narrow: width < 600

    property bool searchOpen: false
    property string searchText: ""
    property string tab: "all"
    property bool selecting: false
    property var selectedIds: []
    property bool addOpen: false
    property bool newChartOpen: false
    property var playlistRequest: null
    property string autoOpenedSession: ""
    property var deleteRows: []

    objectName: "screen:scores"
    color: Theme.colors.surface
    focus: true

    ScoreLibraryModel {
        id: model
        sort: screen.library ? screen.library.sort : "manual"
        search: screen.searchText
        sessionPieceId: screen.session && screen.session.pieceId ? String(screen.session.pieceId) : ""
    }

    onFocusedChanged: if (focused && desktop && desk) desk.setSection("Scores")
    Component.onCompleted: {
        if (focused && desktop && desk) desk.setSection("Scores")
        offerPlaylist()
        if (app && app.tour && app.tour.setSignal) app.tour.setSignal("scoresMounted", true)
    }
    Component.onDestruction: if (app && app.tour && app.tour.setSignal) app.tour.setSignal("scoresMounted", false)
    onParamsChanged: offerPlaylist()
    function offerPlaylist() {
        if (params && params.playlist && library && library.playlistPending(params.playlist.requestId)) playlistRequest = params.playlist
    }
    // A score detail pending when the window leaves the desktop layout opens as its own route.
    onDesktopChanged: if (!desktop && desk && detail && detail.scoreId) {
        const id = String(detail.scoreId)
        desk.clearDetail()
        if (app && app.navigator) app.navigator.navigate("Score", { scoreId: id })
    }

    // The song being practised opens its only score once per session.
    onPracticingRowsChanged: {
        const sid = session && session.sessionId ? String(session.sessionId) : ""
        if (sid === "" || sid === autoOpenedSession || practicingRows.length !== 1) return
        autoOpenedSession = sid
        openScore(practicingRows[0].id)
    }

    function alert(title, message, buttons) { if (app && app.alerts) app.alerts.alertFromQml(title, message, buttons || []) }
    function openScore(id) {
        if (!id) return
        closedId = ""
        if (desktop && desk) desk.openDetail("Score", { scoreId: id })
        else if (app && app.navigator) app.navigator.navigate("Score", { scoreId: id })
    }
    function act(outcome) {
        if (!outcome) return
        if (outcome.action === "open") openScore(outcome.scoreId)
        else if (outcome.action === "alert") alert(outcome.title, outcome.message)
        else if (outcome.action === "playlist") playlistRequest = outcome.request
    }
    function importPicked(url) {
        if (!library) return
        const text = String(url)
        const path = text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text
        act(library.importAndHandle(path, path.slice(path.lastIndexOf("/") + 1), ""))
    }
    function toggleSelected(id) {
        const i = selectedIds.indexOf(id)
        selectedIds = i >= 0 ? selectedIds.filter((x) => x !== id) : selectedIds.concat([id])
    }
    function endSelection() { selecting = false; selectedIds = [] }
    function selectedRows() { return libraryRows.filter((r) => selectedIds.indexOf(r.id) >= 0) }
    readonly property bool allSelected: libraryRows.length > 0 && libraryRows.every((r) => selectedIds.indexOf(r.id) >= 0)
    // A row deleted elsewhere leaves the selection.
    onLibraryRowsChanged: if (selectedIds.length > 0) {
        const listed = selectedIds.filter((id) => libraryRows.some((r) => r.id === id))
        if (listed.length !== selectedIds.length) selectedIds = listed
    }
    readonly property bool sharing: library !== null && library.sharing
    function shareSelected() {
        if (!library || sharing || selectedIds.length === 0) return
        library.share(selectedRows())
    }
    function toast(t) {
        if (!app || !app.toasts || !t) return
        const notice = { tone: t.tone, title: t.title, detail: t.detail }
        if (t.actionLabel && t.path) notice.action = { label: t.actionLabel, onPress: () => screen.library.reveal(t.path) }
        app.toasts.showFromQml(notice)
    }
    Connections {
        target: screen.library
        ignoreUnknownSignals: true
        function onShareFinished(outcome) {
            if (outcome.alert) screen.alert(outcome.alert.title, outcome.alert.message)
            if (outcome.toast) screen.toast(outcome.toast)
            if (outcome.done) screen.endSelection()
        }
    }
    function chooseProject(ids, done) {
        const buttons = [{ text: "None", onPress: () => { library.assignProject(ids, ""); if (done) done() } }]
        for (const p of projects) buttons.push({ text: p.title, onPress: () => { library.assignProject(ids, p.id); if (done) done() } })
        buttons.push({ text: "Cancel", style: "cancel" })
        alert("Add to project…", "", buttons)
    }
    function chooseSort() {
        const buttons = []
        for (const s of library.sorts)
            buttons.push({ text: (s.value === library.sort ? "• " : "") + s.label, onPress: () => library.setSort(s.value) })
        buttons.push({ text: "Cancel", style: "cancel" })
        alert("Sort", "", buttons)
    }
    function rowMenu(row, index) {
        const buttons = [
            { text: "Rename score", onPress: () => Overlays.promptText({ title: "Rename score", defaultValue: row.title },
                                                                        (text) => { if (text !== null && text.trim() !== "") library.rename(row.id, text) }) },
            { text: "Add to project…", onPress: () => chooseProject([row.id]) }]
        if (library.sort === "manual" && tab === "all" && !searchOpen) {
            if (index > 0) buttons.push({ text: "Move up", onPress: () => library.swapOrder(row, libraryRows[index - 1]) })
            if (index < libraryRows.length - 1) buttons.push({ text: "Move down", onPress: () => library.swapOrder(row, libraryRows[index + 1]) })
        }
        buttons.push({ text: "Delete", style: "destructive", onPress: () => screen.deleteRows = [row] })
        buttons.push({ text: "Cancel", style: "cancel" })
        alert(row.title, "", buttons)
    }

    PickFileDialog {
        id: picker
        title: "Add score"
        nameFilters: ["Scores (*.pdf *.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff *.gp *.gpx *.gp7 *.gp5 *.gp4 *.gp3 *.gpif *.musicxml *.mxl *.xml *.html *.htm *.txt)", "All files (*)"]
        onPicked: (files, file) => screen.importPicked(file)
    }

    // The score opened from the library, on the desktop.
    Loader {
        anchors.fill: parent
        // The score's own keys (the chart's Space and arrows, Escape) reach it through the screen.
        focus: active
        active: screen.detailScoreId !== ""
        visible: active
        sourceComponent: ScoreViewerBody {
            app: screen.app
            scoreId: screen.detailScoreId
            embedded: true
            focus: true
            onBackRequested: {
                screen.closedId = screen.detailScoreId
                if (screen.desk) screen.desk.clearDetail()
                // A score handed over by another screen closes back to that screen.
                if (screen.params && screen.params.closeGoesBack && screen.app && screen.app.navigator) screen.app.navigator.goBack()
            }
            onOpenScore: (id) => screen.openScore(id)
        }
    }

    Flickable {
        id: flick
        objectName: "view:score-library"
        visible: screen.detailScoreId === ""
        anchors.fill: parent
        contentHeight: cards.implicitHeight + Theme.spacing(4) + (bulkBar.visible ? bulkBar.height : 0)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: cards
            x: Theme.spacing(2)
            y: Theme.spacing(2)
            width: Math.min(flick.width - 2 * x, 860)
            spacing: Theme.spacing(2)

            Card {
                width: cards.width
                Text { text: "Scores"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl; font.weight: Font.DemiBold }
                AddTile {
                    id: addTile
                    width: Math.min(parent.width, 320)
                    label: "Add score"
                    Tour.anchor: "scAdd"
                    Tour.anchorEnabled: true
                    // At the tour's "addscore" step the tile brings in the demo scores and opens the Guitar Pro one.
                    onPress: {
                        if (screen.app && screen.app.tour && screen.app.tour.atBeatId && screen.app.tour.atBeatId("addscore") && screen.library)
                            screen.openScore(screen.library.seedDemoScores())
                        else screen.addOpen = true
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Supported: PDF, images, Guitar Pro, MusicXML and iReal Pro (.html). From Sibelius/Dorico/Finale, export to MusicXML or PDF."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }

            Card {
                objectName: "view:scores-practicing"
                width: cards.width
                visible: screen.session !== null && !!screen.session.sessionId && screen.practicingRows.length > 0
                SectionTitle { text: "Practicing · " + (screen.session ? screen.session.pieceTitle : "") }
                Repeater {
                    model: screen.practicingRows
                    ScoreRow {
                        required property var modelData
                        width: parent ? parent.width : 300
                        score: modelData
                        meta: modelData.kindLabel
                        showMore: false
                        selected: screen.detailScoreId === modelData.id
                        onPress: screen.openScore(modelData.id)
                    }
                }
            }

            Card {
                objectName: "view:scores-list"
                width: cards.width
                visible: screen.libraryRows.length > 0
                Item {
                    width: parent.width
                    height: 40
                    Segmented {
                        id: tabs
                        visible: !screen.searchOpen
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        options: [{ label: "Recent files", value: "recent" }, { label: "All scores", value: "all" }]
                        value: screen.tab
                        onChange: (v) => { screen.tab = v; if (v === "recent") screen.endSelection() }
                    }
                    Input {
                        id: searchInput
                        visible: screen.searchOpen
                        anchors.left: parent.left
                        anchors.right: searchToggle.left; anchors.rightMargin: Theme.spacing(1)
                        anchors.verticalCenter: parent.verticalCenter
                        placeholder: "Search scores"
                        autoFocus: true
                        onChangeText: (text) => { screen.searchText = text; if (text.trim() !== "") screen.endSelection() }
                    }
                    Tappable {
                        id: searchToggle
                        testId: "tap:scores-search"
                        accessibilityLabel: "Search"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36; height: 36
                        onPress: {
                            screen.searchOpen = !screen.searchOpen
                            if (!screen.searchOpen) { screen.searchText = ""; searchInput.value = "" }
                        }
                        Icon { anchors.centerIn: parent; name: screen.searchOpen ? "close" : "search"; size: 18; color: Theme.colors.text }
                    }
                }
                Row {
                    visible: screen.tab === "all" && !screen.searchOpen
                    spacing: Theme.spacing(1)
                    SelectToggle {
                        objectName: "chip:scores-select"
                        active: screen.selecting
                        onPress: screen.selecting ? screen.endSelection() : (screen.selecting = true)
                    }
                    Chip {
                        objectName: "chip:scores-sort"
                        label: "Sort · " + (screen.lib ? screen.lib.sortLabel : "Manual")
                        onPress: screen.chooseSort()
                    }
                }
                Column {
                    width: parent.width
                    visible: screen.searchOpen
                    Text {
                        visible: screen.searchText.trim() !== "" && screen.foundRows.length === 0
                        text: "No matches"
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Repeater {
                        model: screen.searchOpen ? screen.foundRows : []
                        ScoreRow {
                            required property var modelData
                            width: parent ? parent.width : 300
                            score: modelData
                            meta: modelData.place
                            selected: screen.detailScoreId === modelData.id
                            onPress: screen.openScore(modelData.id)
                            onMore: screen.rowMenu(modelData, -1)
                        }
                    }
                }
                Column {
                    width: parent.width
                    visible: !screen.searchOpen && screen.tab === "recent"
                    Column {
                        visible: screen.recentRows.length === 0
                        width: parent.width
                        spacing: 4
                        Text { text: "No recent files"; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text { text: "Scores you open show up here for quick access."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; wrapMode: Text.Wrap; width: parent.width }
                    }
                    Repeater {
                        model: !screen.searchOpen && screen.tab === "recent" ? screen.recentRows : []
                        ScoreRow {
                            required property var modelData
                            width: parent ? parent.width : 300
                            score: modelData
                            selected: screen.detailScoreId === modelData.id
                            onPress: screen.openScore(modelData.id)
                            onMore: screen.rowMenu(modelData, -1)
                        }
                    }
                }
                Column {
                    width: parent.width
                    visible: !screen.searchOpen && screen.tab === "all"
                    Repeater {
                        model: !screen.searchOpen && screen.tab === "all" ? screen.libraryRows : []
                        ScoreRow {
                            required property var modelData
                            required property int index
                            width: parent ? parent.width : 300
                            score: modelData
                            selecting: screen.selecting
                            checked: screen.selectedIds.indexOf(modelData.id) >= 0
                            selected: screen.detailScoreId === modelData.id
                            onPress: screen.selecting ? screen.toggleSelected(modelData.id) : screen.openScore(modelData.id)
                            onMore: screen.rowMenu(modelData, index)
                        }
                    }
                }
            }
        }
    }

    // The bulk actions on the selected rows, in list order.
    BulkActionBar {
        id: bulkBar
        objectName: "view:scores-bulk"
        visible: screen.selecting && screen.detailScoreId === ""
        list: flick
        listEnd: cards.y + cards.implicitHeight
        anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.spacing(1.5)
        x: Theme.spacing(1.5)
        width: Math.min(parent.width - 2 * x, 860)
        count: screen.selectedIds.length
        total: screen.libraryRows.length
        allSelected: screen.allSelected
        countText: screen.selectedIds.length + " selected"
        note: screen.library ? screen.library.shareNote : ""
        actions: [
            { key: "share", label: "Share", icon: "share", tone: "accent", busy: screen.sharing },
            { key: "project", label: "Project…", icon: "folder", disabled: screen.sharing },
            { key: "delete", label: "Delete", icon: "trash", tone: "destructive", disabled: screen.sharing }
        ]
        onToggleAll: screen.selectedIds = screen.allSelected ? [] : screen.libraryRows.map((r) => r.id)
        onDone: screen.endSelection()
        onAction: (key) => {
            if (screen.selectedIds.length === 0 || (key !== "share" && screen.sharing)) return
            if (key === "share") screen.shareSelected()
            else if (key === "project") screen.chooseProject(screen.selectedIds.slice(), () => screen.endSelection())
            else screen.deleteRows = screen.selectedRows()
        }
    }

    ConfirmDialog {
        visible: screen.deleteRows.length > 0
        title: screen.deleteRows.length === 1 && !screen.selecting ? "Delete score?"
               : screen.deleteRows.length === 1 ? "Delete 1 score?" : "Delete " + screen.deleteRows.length + " scores?"
        message: "This permanently removes the file from this device. This cannot be undone."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: {
            const rows = screen.deleteRows
            screen.deleteRows = []
            screen.library.deleteScores(rows)
            if (screen.selecting) screen.endSelection()
        }
        onCancel: screen.deleteRows = []
    }

    AddScoreSheet {
        open: screen.addOpen
        anchorItem: addTile
        onClose: screen.addOpen = false
        onChooseFile: picker.open()
        onNewChart: screen.newChartOpen = true
    }
    NewChartModal {
        open: screen.newChartOpen
        library: screen.library
        onClose: screen.newChartOpen = false
        onCreate: (choice) => { screen.newChartOpen = false; screen.act(screen.library.createChart(choice)) }
    }
    IrealPlaylistPicker {
        app: screen.app
        request: screen.playlistRequest
        onPicked: (outcome) => { screen.playlistRequest = null; screen.act(outcome) }
        onClose: screen.playlistRequest = null
    }
}
