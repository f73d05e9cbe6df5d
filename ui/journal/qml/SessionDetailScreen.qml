// One logged or running session: when and how long, its song, the notes, the auto-log and the takes
// recorded in it; for the running manual session also its clock, the practice shortcuts and the end.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal
import Tarvello.Recording

Rectangle {
    id: screen
    objectName: "screen:session-detail"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject practice: app ? app.practiceSession : null
    readonly property var page: model.value
    readonly property var song: page ? page.song : null
    readonly property bool live: page !== null && page !== undefined && practice !== null
                                 && String(practice.sessionId) === String(params.sessionId || "")
    property string notes: ""
    property bool notesLoaded: false
    property bool dirty: false
    property string openTake: ""
    readonly property QtObject recordings: app && app.recordings ? app.recordings : null
    property Item openPlayer: null
    // The take's record as the Recordings list keeps it; read again when that list changes, so
    // a cut take plays its new file.
    function takeRecord(id) {
        if (!recordings) return null
        recordings.cards
        const r = recordings.row(id)
        return r && r.id ? r : null
    }
    property bool ending: false
    property real elapsedMs: 0
    color: Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function saveNotes() {
        if (!dirty || !app || !app.journal) return
        app.journal.saveSessionNotes(params.sessionId || "", notes)
        dirty = false
    }
    function clockText() {
        const sec = Math.floor(elapsedMs / 1000)
        const m = Math.floor(sec / 60), s = sec % 60
        return m + ":" + (s < 10 ? "0" : "") + s
    }
    function tick() { if (practice) elapsedMs = practice.elapsedMs() }

    SessionDetailModel { id: model; sessionId: screen.params.sessionId || "" }
    onPageChanged: if (page && !notesLoaded) { notes = page.notes || ""; notesInput.value = notes; notesLoaded = true; dirty = false }
    onLiveChanged: tick()
    onFocusedChanged: if (!focused) saveNotes()
    Component.onDestruction: saveNotes()

    Keys.onPressed: (e) => { if (openPlayer && openPlayer.handleKey(e)) e.accepted = true }

    Timer {
        interval: 1000
        repeat: true
        running: screen.live && screen.practice && !screen.practice.paused
        onTriggered: screen.tick()
    }

    Flickable {
        id: flick
        objectName: "view:session-scroll"
        anchors.fill: parent
        visible: !!screen.page
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: column
            width: Math.min(flick.width - 32, 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            // The running session's clock and shortcuts.
            Column {
                visible: screen.live
                width: parent.width
                spacing: 8
                Text {
                    objectName: "label:session-clock"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.clockText()
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xxl
                    font.family: Theme.font.tnum
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.practice && screen.practice.paused ? screen.t("session.pausedNow", "paused \u2014 \u25B6 on the banner resumes")
                          : screen.page && screen.page.bpm !== null ? screen.t("session.clockMeta", "\u2669 {{bpm}} so far", { bpm: screen.page.bpm })
                          : screen.t("session.clockMetaPlain", "everything you do auto-logs below")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Repeater {
                        model: [
                            { label: screen.t("session.shScore", "Score"), route: "Scores", p: {} },
                            { label: screen.t("session.shPlayAlong", "Play Along"), route: "Recording", p: { pieceId: screen.song ? screen.song.id : null } },
                            { label: screen.t("session.shRec", "Rec"), route: "Recording", p: { pieceId: screen.song ? screen.song.id : null, rec: true } },
                            { label: screen.t("session.shMetronome", "Metron."), route: "Home", p: {} }]
                        delegate: Tappable {
                            required property var modelData
                            accessibilityLabel: modelData.label
                            implicitWidth: 80
                            implicitHeight: 56
                            onPress: screen.navigate(modelData.route, modelData.p)
                            Rectangle {
                                anchors.fill: parent
                                radius: Theme.radius.lg
                                color: Theme.colors.surfaceAlt
                                Text { anchors.centerIn: parent; text: modelData.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                            }
                        }
                    }
                }
            }

            Card {
                width: parent.width
                Tappable {
                    testId: "tap:session-open-piece"
                    visible: !!screen.song
                    accessibilityLabel: screen.song ? screen.song.title : ""
                    width: parent.width
                    implicitWidth: column.width
                    implicitHeight: 32
                    onPress: screen.navigate("PieceDetail", { pieceId: screen.song.id, title: screen.song.title })
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.song ? screen.song.title : ""
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.lg
                        font.weight: Font.DemiBold
                    }
                    Icon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 18; color: Theme.colors.textDim }
                }
                Text {
                    objectName: "label:session-start"
                    text: screen.page ? screen.page.start : ""
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Row {
                    spacing: 32
                    Column {
                        visible: !!screen.page && screen.page.duration !== ""
                        Text { text: screen.t("sessionDetail.duration", "Duration"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        Text { objectName: "label:session-duration"; text: screen.page ? screen.page.duration : ""; color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.family: Theme.font.tnum }
                    }
                    Column {
                        visible: !!screen.page && screen.page.bpm !== null
                        Text { text: "BPM"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        Text { text: screen.page && screen.page.bpm !== null ? String(screen.page.bpm) : ""; color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.family: Theme.font.tnum }
                    }
                }
            }

            Card {
                width: parent.width
                Text { text: screen.t("sessionDetail.notes", "Session notes"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                Input {
                    id: notesInput
                    width: parent.width
                    multiline: true
                    placeholder: screen.t("sessionDetail.notesHint", "How did it go? What worked, what to fix next time\u2026")
                    onChangeText: (text) => { if (screen.notesLoaded && text !== screen.notes) { screen.notes = text; screen.dirty = true } }
                    onBlur: screen.saveNotes()
                }
            }

            Card {
                width: parent.width
                visible: !!screen.page && screen.page.events.length > 0
                Text { text: screen.t("session.autoLog", "Auto-log"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                Repeater {
                    model: screen.page ? screen.page.events : []
                    delegate: Row {
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 12
                        Text { width: 56; text: modelData.time; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.family: Theme.font.tnum }
                        Text { width: parent.width - 68; text: modelData.text; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                    }
                }
            }

            PrimaryButton {
                visible: screen.live
                width: parent.width
                filled: true
                label: screen.t("session.endLong", "End & save")
                onPress: screen.ending = true
            }

            Text { text: screen.t("sessionDetail.recordings", "Recordings from this session"); color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.weight: Font.DemiBold }
            Text {
                visible: !!screen.page && screen.page.takes.length === 0
                text: screen.t("sessionDetail.noRecordings", "No recordings during this session.")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            Repeater {
                model: screen.page ? screen.page.takes : []
                delegate: Card {
                    id: takeCard
                    required property var modelData
                    readonly property bool open: screen.openTake === modelData.id
                    width: column.width
                    Tappable {
                        testId: takeCard.modelData.action
                        accessibilityLabel: takeCard.modelData.name
                        width: parent.width
                        implicitWidth: column.width
                        implicitHeight: 32
                        onPress: screen.openTake = takeCard.open ? "" : takeCard.modelData.id
                        Text { anchors.verticalCenter: parent.verticalCenter; text: takeCard.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text { text: takeCard.modelData.length; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.family: Theme.font.tnum }
                            Icon { name: takeCard.open ? "chevronDown" : "chevronRight"; size: 18; color: Theme.colors.textDim }
                        }
                    }
                    // The take player of the Recordings screen, one at a time: it owns the
                    // engine's take slot while it shows.
                    Loader {
                        width: parent.width
                        active: takeCard.open && screen.recordings !== null
                        visible: active
                        sourceComponent: TakePlayer {
                            store: screen.recordings
                            take: screen.takeRecord(takeCard.modelData.id)
                            onDeleted: screen.openTake = ""
                            onCloseRequested: screen.openTake = ""
                            Component.onCompleted: screen.openPlayer = this
                            Component.onDestruction: if (screen.openPlayer === this) screen.openPlayer = null
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        objectName: "dialog:end-session"
        visible: screen.ending
        title: screen.t("session.endConfirmTitle", "End session?")
        message: screen.t("session.endConfirmMsg", "{{title}} \u00B7 {{elapsed}}", { title: screen.song ? screen.song.title : "", elapsed: screen.clockText() })
        confirmLabel: screen.t("session.endConfirm", "End and Save")
        cancelLabel: screen.t("common.cancel", "Cancel")
        destructive: true
        onConfirm: { screen.ending = false; screen.saveNotes(); if (screen.practice) screen.practice.end() }
        onCancel: screen.ending = false
    }
}
