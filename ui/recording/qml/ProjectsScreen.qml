// The Recordings screen: every take, newest first (the practised song's takes on top), each played
// and trimmed in the take player (beside the list on the desktop, under its row elsewhere), renamed,
// moved, exported or deleted from its menu, or selected with others to share or delete; with no
// take yet, a first one is recorded here.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Recording

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    property bool embedded: false
    property bool noKeys: false
    readonly property QtObject store: app && app.recordings ? app.recordings : null
    readonly property QtObject takes: app && app.homeTakes ? app.homeTakes : null
    readonly property QtObject recorder: app && app.takeRecorder ? app.takeRecorder : null
    readonly property bool split: !embedded && layout !== null && layout.isDesktop === true
    property bool scrubbing: false
    property var menuTake: null
    property var moveTake: null
    property var exportTake: null
    property string exportName: ""
    property string exportFormat: "mp3"
    property var deleteTake: null
    property bool shareSheet: false
    property bool confirmBulkDelete: false

    objectName: "screen:projects"
    color: Theme.colors.surface
    focus: true

    function alert(text) { if (app && app.alerts) app.alerts.alertFromQml("Tarvello", text, []) }
    function toast(t) {
        if (!app || !app.toasts || !t) return
        const notice = { tone: t.tone, title: t.title, detail: t.detail }
        if (t.actionLabel && t.path) notice.action = { label: t.actionLabel, onPress: () => screen.store.reveal(t.path) }
        app.toasts.showFromQml(notice)
    }
    function pressRow(row) {
        if (!store) return
        const r = store.pressRow(row.id)
        if (r.action === "origin") {
            if (app && app.navigator) app.navigator.navigate(r.route, r.params)
        } else if (r.action === "player") {
            store.openTakeId = (!split && store.openTakeId === row.id) ? "" : row.id
        }
    }
    function openFromParams() {
        if (store) store.mount(params && params.openTakeId ? String(params.openTakeId) : "")
    }

    Component.onCompleted: { openFromParams(); if (takes) takes.mount(); forceActiveFocus() }
    Component.onDestruction: if (takes) takes.unmount()
    onParamsChanged: openFromParams()
    onVisibleChanged: if (visible) forceActiveFocus()

    // A first take recorded here opens once it is written.
    Connections {
        target: screen.takes
        ignoreUnknownSignals: true
        function onLastTakeChanged() {
            const t = screen.takes.lastTake
            if (!t || !t.id || !screen.store) return
            screen.store.refresh()
            screen.store.openTakeId = t.id
            screen.takes.lastTake = null
        }
    }
    Connections {
        target: screen.store
        function onExportFinished(outcome) {
            screen.exportTake = null
            if (outcome.alert) screen.alert(outcome.alert)
            else screen.toast(outcome.toast)
        }
        function onShareFinished(outcome) {
            if (outcome.alert) screen.alert(outcome.alert)
            if (outcome.toast) screen.toast(outcome.toast)
        }
    }

    Keys.onPressed: (e) => {
        const p = split ? detailPlayer : inlinePlayer
        if (p && p.handleKey && p.handleKey(e)) e.accepted = true
    }
    property Item inlinePlayer: null
    property Item detailPlayer: null

    // The list with its header.
    Component {
        id: listComponent
        Item {
            Item {
                id: header
                width: parent.width; height: 56
                // The shell's header names the screen; embedded in the studio it names itself.
                Text {
                    visible: screen.embedded
                    x: Theme.spacing(2)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Recordings"
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.lg
                    font.weight: Font.DemiBold
                }
                SelectToggle {
                    objectName: "chip:select"
                    visible: screen.store !== null && !screen.store.empty
                    anchors.right: parent.right; anchors.rightMargin: Theme.spacing(2)
                    anchors.verticalCenter: parent.verticalCenter
                    active: screen.store !== null && screen.store.bulkActive
                    onPress: screen.store.toggleMode()
                }
            }
            Flickable {
                id: flick
                objectName: "view:take-list"
                anchors.top: header.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                contentHeight: cards.implicitHeight + Theme.spacing(2) + (bulkBar.visible ? bulkBar.height + Theme.spacing(2) : 0)
                interactive: !screen.scrubbing
                boundsBehavior: Flickable.StopAtBounds
                // The trim panel opens under the player and holds the list still: bring it into view
                // once the list has laid it out.
                // (The player whose panel is open tells the list itself.)
                property Item trimPlayer: null
                function showTrim(p) { trimPlayer = p; listTrimView.restart() }
                onContentHeightChanged: if (trimPlayer) listTrimView.restart()
                onHeightChanged: if (trimPlayer) listTrimView.restart()
                // On the next turn, once laid out; it goes with the list, so nothing runs after it.
                Timer {
                    id: listTrimView
                    interval: 0
                    onTriggered: {
                        const p = flick.trimPlayer
                        if (!p || !p.model.trimOpen) { flick.trimPlayer = null; return }
                        const bottom = p.mapToItem(cards, 0, p.height).y + Theme.spacing(2)
                        if (bottom > flick.contentY + flick.height)
                            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, bottom - flick.height))
                    }
                }
                Column {
                    id: cards
                    x: Theme.spacing(2)
                    width: flick.width - 2 * x
                    spacing: Theme.spacing(2)
                    Repeater {
                        model: screen.store ? screen.store.cards : []
                        Card {
                            id: card
                            required property var modelData
                            width: cards.width
                            SectionTitle {
                                visible: card.modelData.title !== ""
                                text: card.modelData.title
                            }
                            Repeater {
                                model: card.modelData.rows
                                Column {
                                    id: rowBlock
                                    required property var modelData
                                    width: parent ? parent.width : 0
                                    readonly property bool open: screen.store && screen.store.openTakeId === modelData.id
                                    TakeRow {
                                        width: parent.width
                                        row: rowBlock.modelData
                                        bulk: screen.store !== null && screen.store.bulkActive
                                        checked: bulk && screen.store.selectedIds.indexOf(rowBlock.modelData.id) >= 0
                                        selected: rowBlock.open
                                        onPress: screen.pressRow(rowBlock.modelData)
                                        onMore: screen.menuTake = rowBlock.modelData
                                    }
                                    Loader {
                                        width: parent.width
                                        active: !screen.split && rowBlock.open
                                        visible: active
                                        sourceComponent: TakePlayer {
                                            width: parent ? parent.width : 0
                                            take: screen.store ? screen.store.openTake : null
                                            store: screen.store
                                            noKeys: screen.noKeys
                                            onScrub: (on) => screen.scrubbing = on
                                            onCloseRequested: screen.store.openTakeId = ""
                                            readonly property bool trimOpen: model.trimOpen
                                            onTrimOpenChanged: if (trimOpen) flick.showTrim(this)
                                            onHeightChanged: if (trimOpen) flick.showTrim(this)
                                            Component.onCompleted: screen.inlinePlayer = this
                                            Component.onDestruction: if (screen.inlinePlayer === this) screen.inlinePlayer = null
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            BulkActionBar {
                id: bulkBar
                visible: screen.store !== null && screen.store.bulkActive
                list: flick
                listEnd: cards.y + cards.implicitHeight
                anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.spacing(1.5)
                x: Theme.spacing(1.5)
                width: parent.width - 2 * x
                count: screen.store ? screen.store.selectedCount : 0
                total: screen.store ? screen.store.total : 0
                allSelected: screen.store ? screen.store.allSelected : false
                countText: screen.store ? screen.store.selectedText : ""
                note: screen.store ? screen.store.shareNote : ""
                actions: [
                    { key: "share", label: "Share", icon: "share", tone: "accent", busy: screen.store !== null && screen.store.sharing },
                    { key: "delete", label: "Delete", icon: "trash", tone: "destructive", disabled: screen.store !== null && screen.store.sharing }
                ]
                onToggleAll: screen.store.toggleAll()
                onDone: screen.store.exitBulk()
                onAction: (key) => { if (key === "share") screen.shareSheet = true; else screen.confirmBulkDelete = true }
            }
        }
    }

    Component {
        id: detailComponent
        Item {
            Flickable {
                anchors.fill: parent
                anchors.margins: Theme.spacing(2)
                contentHeight: detailCard.height
                clip: true
                interactive: !screen.scrubbing
                // The trim panel opens below the player and holds the pane still: bring it into view
                // once the pane has laid it out.
                id: detailFlick
                property bool trimShown: false
                onContentHeightChanged: if (trimShown) detailTrimView.restart()
                onHeightChanged: if (trimShown) detailTrimView.restart()
                Timer {
                    id: detailTrimView
                    interval: 0
                    onTriggered: if (detailFlick.trimShown && detailFlick.contentHeight > detailFlick.height)
                                     detailFlick.contentY = detailFlick.contentHeight - detailFlick.height
                }
                Card {
                    id: detailCard
                    width: parent.width
                    readonly property var take: screen.store ? screen.store.openTake : null
                    Text {
                        width: parent.width
                        text: detailCard.take ? detailCard.take.takeName : ""
                        elide: Text.ElideRight
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.lg
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: detailCard.take ? detailCard.take.meta : ""
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                    }
                    RecordingOriginPill {
                        label: detailCard.take ? detailCard.take.originLabel : ""
                        multitrack: detailCard.take ? detailCard.take.multitrack : false
                    }
                    TakePlayer {
                        width: parent.width
                        take: detailCard.take
                        store: screen.store
                        noKeys: screen.noKeys
                        onScrub: (on) => screen.scrubbing = on
                        onCloseRequested: screen.store.openTakeId = ""
                        readonly property bool trimOpen: model.trimOpen
                        onTrimOpenChanged: { detailFlick.trimShown = trimOpen; if (trimOpen) detailTrimView.restart() }
                        Component.onCompleted: screen.detailPlayer = this
                        Component.onDestruction: if (screen.detailPlayer === this) screen.detailPlayer = null
                    }
                }
            }
        }
    }

    Component {
        id: detailPlaceholder
        Item {
            objectName: "view:select-a-take"
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - Theme.spacing(4), 360)
                spacing: Theme.spacing(1)
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Select a take"
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Pick a recording from the list to play or trim it here."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
        }
    }

    // No recording at all: the first take is recorded here.
    Column {
        id: emptyState
        objectName: "view:recordings-empty"
        visible: screen.store !== null && screen.store.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(4), 420)
        spacing: Theme.spacing(1.5)
        readonly property bool recording: screen.takes !== null && screen.takes.recording
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "waveform"; size: 40; color: Theme.colors.textDim }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "No recordings yet. Press ● to record."
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Record a take from the metronome and it lands here automatically."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Tappable {
            id: firstRecord
            anchors.horizontalCenter: parent.horizontalCenter
            testId: "tap:first-take-record"
            accessibilityLabel: emptyState.recording ? "Stop recording" : "Record"
            round: true; size: 64
            disabled: screen.takes === null || screen.takes.busy
            onPress: if (screen.takes && !screen.takes.busy) screen.takes.press()
            Rectangle {
                width: 64; height: 64; radius: 32
                color: emptyState.recording ? Theme.colors.bad : "transparent"
                border.width: 2
                border.color: Theme.colors.bad
                Icon { anchors.centerIn: parent; name: emptyState.recording ? "stop" : "record"; size: 26; color: emptyState.recording ? "white" : Theme.colors.bad }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacing(1)
            Text {
                text: emptyState.recording ? "REC" : "Record"
                color: emptyState.recording ? Theme.colors.bad : Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                font.weight: Font.DemiBold
            }
            RecElapsed {
                visible: emptyState.recording
                startedAtMs: emptyState.recording && screen.recorder ? screen.recorder.startedAtMs : 0
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.store !== null && !screen.store.empty
        sourceComponent: screen.split ? splitComponent : listComponent
    }
    Component {
        id: splitComponent
        SplitView {
            layoutStore: screen.app && screen.app.desktopLayout ? screen.app.desktopLayout : null
            sectionKey: "Projects"
            min: 300; max: 560; defaultRatio: 0.4
            master: listComponent
            detail: screen.store && screen.store.openTake ? detailComponent : null
            placeholder: detailPlaceholder
        }
    }

    // A row's menu and its cards.
    AdaptiveSheet {
        visible: screen.menuTake !== null
        title: screen.menuTake ? screen.menuTake.takeName : ""
        desktopWidth: 320
        objectName: "tap:backdrop-take-menu"
        onClose: screen.menuTake = null
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            PrimaryButton {
                visible: screen.menuTake !== null && screen.menuTake.hasOrigin
                width: parent.width; label: "Play here"
                onPress: { const t = screen.menuTake; screen.menuTake = null; screen.store.openTakeId = t.id }
            }
            PrimaryButton {
                width: parent.width; label: "Export…"
                onPress: {
                    const t = screen.menuTake
                    screen.menuTake = null
                    screen.exportName = t.takeName
                    screen.exportFormat = "mp3"
                    screen.exportTake = t
                }
            }
            PrimaryButton {
                width: parent.width; label: "Rename take"
                onPress: {
                    const t = screen.menuTake
                    screen.menuTake = null
                    Overlays.promptText({ title: "Rename take", defaultValue: t.takeName }, function(text) {
                        if (text !== null) screen.store.rename(t.id, String(text))
                    })
                }
            }
            PrimaryButton {
                width: parent.width; label: "Move"
                onPress: { const t = screen.menuTake; screen.menuTake = null; screen.moveTake = t }
            }
            PrimaryButton {
                width: parent.width; label: "Delete"; active: true
                onPress: { const t = screen.menuTake; screen.menuTake = null; screen.deleteTake = t }
            }
            PrimaryButton {
                width: parent.width; label: "Cancel"
                onPress: screen.menuTake = null
            }
        }
    }
    AdaptiveSheet {
        visible: screen.moveTake !== null
        title: "Move to song"
        desktopWidth: 360
        objectName: "tap:backdrop-take-move"
        onClose: screen.moveTake = null
        Text {
            objectName: "label:take-move-no-songs"
            visible: !screen.store || screen.store.songs.length === 0
            width: parent ? parent.width : 0
            wrapMode: Text.WordWrap
            text: "No songs in the Journal yet."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Flow {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            Chip {
                label: "None"
                selected: screen.moveTake !== null && !screen.moveTake.pieceId
                onPress: { screen.store.move(screen.moveTake.id, null); screen.moveTake = null }
            }
            Repeater {
                model: screen.store ? screen.store.songs : []
                Chip {
                    required property var modelData
                    label: modelData.title
                    selected: screen.moveTake !== null && screen.moveTake.pieceId === modelData.id
                    onPress: { screen.store.move(screen.moveTake.id, modelData.id); screen.moveTake = null }
                }
            }
        }
    }
    AdaptiveSheet {
        id: exportSheet
        readonly property bool busy: screen.store !== null && screen.store.exporting
        visible: screen.exportTake !== null
        title: "Export take"
        desktopWidth: 360
        objectName: "tap:backdrop-take-export"
        onClose: if (!busy) screen.exportTake = null
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            visible: !exportSheet.busy
            SectionTitle { text: "File name" }
            Input {
                objectName: "input:export-name"
                width: parent.width
                placeholder: "File name"
                value: screen.exportName
                onChangeText: (text) => screen.exportName = text
            }
            SectionTitle { text: "Format" }
            Row {
                spacing: Theme.spacing(1)
                Repeater {
                    model: screen.store ? screen.store.exportFormats : []
                    Chip {
                        required property var modelData
                        label: modelData.toUpperCase()
                        selected: screen.exportFormat === modelData
                        onPress: screen.exportFormat = modelData
                    }
                }
            }
            PrimaryButton {
                objectName: "btn:export"
                width: parent.width; label: "Export"; filled: true
                onPress: screen.store.exportTake(screen.exportTake.id, screen.exportName, screen.exportFormat)
            }
        }
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            visible: exportSheet.busy
            Text {
                objectName: "view:export-phase"
                text: screen.store ? screen.store.exportPhase : ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
            }
            Spinner { visible: screen.store && !screen.store.exportProgressSeen; width: 18; height: 18; color: Theme.colors.textDim }
            Row {
                visible: screen.store !== null && screen.store.exportProgressSeen
                width: parent.width
                spacing: Theme.spacing(1)
                Rectangle {
                    width: parent.width - pct.width - parent.spacing; height: 6; radius: 3
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.bg
                    Rectangle {
                        width: parent.width * (screen.store ? screen.store.exportFraction : 0)
                        height: parent.height; radius: 3
                        color: Theme.colors.primary
                    }
                }
                Text {
                    id: pct
                    text: Math.round(100 * (screen.store ? screen.store.exportFraction : 0)) + "%"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
    }
    AdaptiveSheet {
        visible: screen.shareSheet
        title: "Share recordings"
        desktopWidth: 360
        objectName: "tap:backdrop-take-share"
        onClose: screen.shareSheet = false
        Column {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            SectionTitle { text: "Format" }
            Row {
                spacing: Theme.spacing(1)
                Repeater {
                    model: screen.store ? screen.store.exportFormats : []
                    Chip {
                        required property var modelData
                        label: modelData.toUpperCase()
                        selected: screen.store && screen.store.bulkFormat === modelData
                        onPress: screen.store.bulkFormat = modelData
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "A recording already in this format is copied as it is; the others are converted."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "There is no share sheet on this desktop: the files are copied into your Downloads folder."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            PrimaryButton {
                objectName: "btn:share"
                width: parent.width; label: "Share"; filled: true
                onPress: { screen.shareSheet = false; screen.store.shareSelected() }
            }
        }
    }
    ConfirmDialog {
        visible: screen.deleteTake !== null
        title: "Delete recording?"
        message: ""
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { const t = screen.deleteTake; screen.deleteTake = null; screen.store.remove(t.id) }
        onCancel: screen.deleteTake = null
    }
    ConfirmDialog {
        visible: screen.confirmBulkDelete
        title: screen.store ? (screen.store.selectedCount, screen.store.bulkDeleteTitle()) : ""
        message: "The recordings and their files are deleted right away."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { screen.confirmBulkDelete = false; screen.store.deleteSelected() }
        onCancel: screen.confirmBulkDelete = false
    }
}
