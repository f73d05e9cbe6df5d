// The journal: the songs being learnt with their level, tempo and recency, the sessions of the last
// two weeks by day and by plan, and the doors to the statistics and the planner. Everything comes
// from the rail's live queries, so it follows sessions logged elsewhere.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Tour
import Tarvello.Journal

Rectangle {
    id: screen
    objectName: "screen:journal"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    // Inside the studio's side panel the screen brings no header of its own.
    property bool embedded: false
    readonly property QtObject prefs: app ? app.settings : null
    readonly property QtObject actions: app ? app.journal : null
    readonly property bool phoneLandscape: layout ? (layout.landscape === true && layout.isDesktop !== true) : false
    readonly property bool desktop: layout ? layout.isDesktop === true : true
    readonly property var railData: rail.value || ({})
    readonly property var songs: railData.songs || []
    readonly property var days: railData.days || []
    property var openDays: ({})
    property bool editing: false
    property var pendingDelete: null
    property bool addSongOpen: false
    property bool archiveOpen: false
    // Teaching mode's rail shows only where the teaching switch answers yes (a developer build's
    // TQ_TEACHING=1); the practice rail is all a shipping build has.
    readonly property QtObject teaching: app && app.teaching ? app.teaching : null
    readonly property bool teachingOn: teaching !== null && teaching.enabledForScreen()
    readonly property string railMode: teachingOn && teaching.mode === "teaching" ? "teaching" : "practice"
    color: embedded ? "transparent" : Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function navigate(route, params) { if (app && app.navigator) app.navigator.navigate(route, params || {}) }
    function openSong(song) {
        if (actions) actions.openSong(song.id)
        navigate("PieceDetail", { pieceId: song.id, title: song.title })
    }
    function toggleDay(day) {
        const next = Object.assign({}, openDays)
        if (next[day]) delete next[day]; else next[day] = true
        openDays = next
    }
    function confirmDeleteSong(song, onCancel) {
        app.alerts.alertFromQml(t("journal.deletePiece", "Delete piece"),
            t("journal.deletePieceConfirm", "Delete \"{{title}}\"? Reversible from the database.", { title: song.title }), [
                { text: t("common.cancel", "Cancel"), style: "cancel", onPress: () => { if (onCancel) onCancel() } },
                { text: t("common.delete", "Delete"), style: "destructive", onPress: () => screen.actions.deleteSong(song.id) }])
    }
    function songMenu(song) {
        app.alerts.alertFromQml(song.title, "", [
            { text: t("journal.archive", "Archive"), onPress: () => screen.actions.archiveSong(song.id) },
            { text: t("common.delete", "Delete"), style: "destructive", onPress: () => screen.confirmDeleteSong(song) },
            { text: t("common.cancel", "Cancel"), style: "cancel" }])
    }

    // Only a running tour narrows the list: nothing here yet moves an offered tour on, and the
    // user's own songs must not stay hidden behind an offer.
    JournalRail { id: rail; sort: screen.prefs ? screen.prefs.journalSongSort : "recent"; demoOnly: screen.tourActive }

    readonly property QtObject tour: app && app.tour ? app.tour : null
    readonly property bool tourActive: tour !== null && tour.active === true
    Component.onCompleted: if (tourActive) tour.setSignal("journalMounted", true)
    Component.onDestruction: if (tourActive) tour.setSignal("journalMounted", false)

    Flickable {
        id: flick
        objectName: "view:journal-scroll"
        anchors.fill: parent
        anchors.leftMargin: screen.phoneLandscape ? 24 : 0
        anchors.rightMargin: screen.phoneLandscape ? 24 : 0
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: page
            width: Math.min(flick.width - 32, screen.phoneLandscape ? 1100 : 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            Segmented {
                objectName: "view:journal-rail"
                visible: screen.teachingOn && !screen.embedded
                width: parent.width
                options: [{ label: screen.t("journal.railPractice", "Practice"), value: "practice" },
                          { label: screen.t("journal.railTeaching", "Teaching"), value: "teaching" }]
                value: screen.railMode
                onChange: (v) => screen.teaching.setModeText(v)
            }
            Loader {
                objectName: "view:teaching-rail"
                active: screen.railMode === "teaching"
                visible: active
                width: parent.width
                sourceComponent: TeachingRail { width: page.width; app: screen.app; two: screen.phoneLandscape }
            }

            // First run: nothing yet but the way in.
            Column {
                width: parent.width
                spacing: 16
                visible: screen.railData.firstRun === true && screen.railMode === "practice"
                AddTile {
                    width: parent.width
                    label: screen.t("journal.addSong", "Add song")
                    onPress: screen.addSongOpen = true
                }
                Tappable {
                    testId: "tap:plan-session-empty"
                    accessibilityLabel: screen.t("plan.entry", "Session planner")
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: planLink.implicitWidth
                    implicitHeight: planLink.implicitHeight + 12
                    onPress: screen.navigate("SessionPlan")
                    Row {
                        id: planLink
                        anchors.centerIn: parent
                        spacing: 8
                        Icon { name: "calendar"; size: 18; color: Theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: screen.t("plan.entry", "Session planner"); color: Theme.colors.primary; font.pixelSize: Theme.font.size.md }
                    }
                }
            }

            LandscapeColumns {
                id: columns
                width: parent.width
                visible: screen.railData.firstRun === false && screen.railMode === "practice"
                two: screen.phoneLandscape && screen.days.length > 0

                Column {
                    id: left
                    width: columns.columnWidth
                    spacing: 12

                    Card {
                        width: parent.width
                        ListRow {
                            width: parent.width
                            icon: "gauge"
                            title: screen.t("journal.practiceStats", "Practice Stats")
                            pressable: true
                            tourAnchor: "jStatsRow"
                            trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                            onPress: screen.navigate("Stats")
                        }
                        ListRow {
                            width: parent.width
                            icon: "calendar"
                            title: screen.t("plan.entry", "Session planner")
                            pressable: true
                            tourAnchor: "jPlanRow"
                            trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                            onPress: {
                                // The tour's planner beat opens its own empty plan, made afresh.
                                if (screen.tour && screen.tour.atBeatId("plan") && screen.actions)
                                    screen.navigate("SessionPlan", { planId: screen.actions.seedTourPlan() })
                                else screen.navigate("SessionPlan")
                            }
                        }
                    }

                    AddTile {
                        width: parent.width
                        visible: screen.songs.length === 0
                        label: screen.t("journal.addSong", "Add song")
                        onPress: screen.addSongOpen = true
                    }

                    Item {
                        width: parent.width
                        height: 36
                        visible: screen.songs.length > 0
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.t("journal.songs", "Songs").toUpperCase() + " \u00B7 " + (screen.railData.activeCount || 0)
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Chip {
                                objectName: "tap:sort-az"
                                label: screen.t("journal.sortAZ", "A\u2013Z")
                                selected: screen.prefs && screen.prefs.journalSongSort === "az"
                                onPress: screen.actions.setSongSort("az")
                            }
                            Chip {
                                objectName: "tap:sort-recent"
                                label: screen.t("journal.sortRecent", "Recent")
                                selected: !screen.prefs || screen.prefs.journalSongSort !== "az"
                                onPress: screen.actions.setSongSort("recent")
                            }
                            Tappable {
                                testId: "tap:add-song"
                                accessibilityLabel: screen.t("journal.addSong", "Add song")
                                implicitWidth: addPill.width
                                implicitHeight: addPill.height
                                onPress: screen.addSongOpen = true
                                Rectangle {
                                    id: addPill
                                    width: addRow.implicitWidth + 24
                                    height: addRow.implicitHeight + 12
                                    radius: height / 2
                                    color: Theme.colors.surfaceAlt
                                    border.width: Theme.hairline
                                    border.color: Theme.colors.primary
                                    Row {
                                        id: addRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Icon { name: "plus"; size: 14; color: Theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: screen.t("journal.addSong", "Add song"); color: Theme.colors.primary; font.pixelSize: Kit.metrics.chipSize }
                                    }
                                }
                            }
                        }
                    }

                    Card {
                        width: parent.width
                        visible: screen.songs.length > 0
                        Repeater {
                            model: screen.songs
                            delegate: SongRow {
                                required property var modelData
                                width: parent ? parent.width : 0
                                song: modelData
                                desktop: screen.desktop
                                onOpen: screen.openSong(modelData)
                                onMenu: screen.songMenu(modelData)
                                onRemove: (close) => screen.confirmDeleteSong(modelData, close)
                            }
                        }
                    }

                    Card {
                        width: parent.width
                        visible: (screen.railData.archivedCount || 0) > 0
                        ListRow {
                            objectName: "tap:archive"
                            width: parent.width
                            icon: "folder"
                            title: screen.t("journal.archivedCount", "Archive \u00B7 {{count}}", { count: screen.railData.archivedCount || 0 })
                            pressable: true
                            trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                            onPress: screen.archiveOpen = true
                        }
                    }
                }

                Column {
                    id: right
                    width: columns.columnWidth
                    spacing: 12
                    visible: screen.days.length > 0

                    Item {
                        width: parent.width
                        height: 36
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.t("journal.previousSessions", "Previous sessions")
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.lg
                            font.weight: Font.DemiBold
                        }
                        Tappable {
                            testId: "tap:diary-edit"
                            accessibilityLabel: editText.text
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            implicitWidth: editText.implicitWidth + 8
                            implicitHeight: editText.implicitHeight + 12
                            onPress: { screen.editing = !screen.editing; screen.pendingDelete = null }
                            Text {
                                id: editText
                                anchors.centerIn: parent
                                text: screen.editing ? screen.t("common.done", "Done") : screen.t("journal.editSessions", "Edit")
                                color: Theme.colors.primary
                                font.pixelSize: Theme.font.size.md
                            }
                        }
                    }

                    Card {
                        width: parent.width
                        Repeater {
                            model: screen.days
                            delegate: Column {
                                id: dayBlock
                                required property var modelData
                                readonly property bool open: screen.openDays[modelData.day] === true
                                width: parent ? parent.width : 0
                                Tappable {
                                    testId: dayBlock.modelData.action
                                    accessibilityLabel: dayBlock.modelData.label
                                    width: parent.width
                                    implicitWidth: dayBlock.width
                                    implicitHeight: 40
                                    onPress: screen.toggleDay(dayBlock.modelData.day)
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: dayBlock.modelData.label
                                        color: Theme.colors.text
                                        font.pixelSize: Theme.font.size.md
                                        font.weight: Font.DemiBold
                                    }
                                    Icon {
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: dayBlock.open ? "chevronUp" : "chevronDown"
                                        size: 18
                                        color: Theme.colors.textDim
                                    }
                                }
                                Repeater {
                                    model: dayBlock.open ? dayBlock.modelData.entries : []
                                    delegate: Column {
                                        id: entryBlock
                                        required property var modelData
                                        width: dayBlock.width
                                        SessionEntryRow {
                                            visible: entryBlock.modelData.kind === "session"
                                            width: parent.width
                                            entry: entryBlock.modelData
                                            editing: screen.editing
                                            onOpen: screen.navigate("SessionDetail", { sessionId: entryBlock.modelData.id })
                                            onRemove: screen.pendingDelete = entryBlock.modelData
                                        }
                                        Item {
                                            visible: entryBlock.modelData.kind === "plan"
                                            width: parent.width
                                            height: visible ? 48 : 0
                                            Text {
                                                width: 70
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: entryBlock.modelData.time || ""
                                                color: Theme.colors.textDim
                                                font.pixelSize: Theme.font.size.sm
                                                font.family: Theme.font.tnum
                                            }
                                            Column {
                                                x: 70
                                                width: parent.width - 70 - planLength.width - 8
                                                anchors.verticalCenter: parent.verticalCenter
                                                Text { width: parent.width; elide: Text.ElideRight; text: entryBlock.modelData.name || ""; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                                                Text { text: entryBlock.modelData.line || ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                                            }
                                            Text {
                                                id: planLength
                                                anchors.right: parent.right
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: entryBlock.modelData.length || ""
                                                color: Theme.colors.textDim
                                                font.pixelSize: Theme.font.size.sm
                                            }
                                        }
                                        Repeater {
                                            model: entryBlock.modelData.kind === "plan" ? entryBlock.modelData.blocks : []
                                            delegate: SessionEntryRow {
                                                required property var modelData
                                                x: 70
                                                width: entryBlock.width - 70
                                                entry: modelData
                                                showTime: false
                                                editing: screen.editing
                                                onOpen: screen.navigate("SessionDetail", { sessionId: modelData.id })
                                                onRemove: screen.pendingDelete = modelData
                                            }
                                        }
                                    }
                                }
                                Rectangle { width: parent.width; height: Theme.hairline; color: Theme.hairGlassSoft }
                            }
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        objectName: "dialog:delete-session"
        visible: screen.pendingDelete !== null
        title: screen.t("journal.deleteSessionTitle", "Delete this session?")
        message: screen.pendingDelete ? screen.t("journal.deleteSessionMsg", "{{label}} \u00B7 it leaves the journal and stops counting. Recordings are kept.", { label: screen.pendingDelete.deleteLabel }) : ""
        confirmLabel: screen.t("common.delete", "Delete")
        cancelLabel: screen.t("common.cancel", "Cancel")
        destructive: true
        onConfirm: { screen.actions.deleteSession(screen.pendingDelete.id); screen.pendingDelete = null }
        onCancel: screen.pendingDelete = null
    }

    AddSongSheet {
        open: screen.addSongOpen
        app: screen.app
        onClose: screen.addSongOpen = false
        onCreated: (id, title) => { screen.addSongOpen = false; screen.openSong({ id: id, title: title }) }
    }

    ArchiveSheet {
        visible: screen.archiveOpen
        app: screen.app
        desktop: screen.desktop
        onClose: screen.archiveOpen = false
    }
}
