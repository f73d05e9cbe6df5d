// The session planner: the list of plans (new, import), a plan's builder (blocks ordered by the grip,
// removed by a swipe, minutes from the keypad, the block sheet, start, export, delete), and the
// running plan block by block with its countdown.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal
import Tarvello.Tour

Rectangle {
    id: screen
    objectName: "screen:session-plan"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    color: Theme.colors.bg

    readonly property QtObject planRun: app ? app.planRun || null : null
    readonly property QtObject planner: app ? app.planner || null : null
    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool tourOn: tour !== null && tour.phase !== "idle"
    readonly property var lists: model.value || ({ plans: [], songs: [], sectionNames: ({}), sectionsOf: ({}) })

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function present(v) { return v !== undefined && v !== null && v !== "" }

    SessionPlannerModel { id: model }

    // The selection and its working list.
    property string selectedId: ""
    property var blocks: []
    property string planName: ""
    onParamsChanged: selectedId = params && params.planId ? String(params.planId) : ""
    Component.onCompleted: {
        selectedId = params && params.planId ? String(params.planId) : ""
        tourPhaseSeen = tour ? tour.phase : "idle"
    }
    onSelectedIdChanged: load()
    function load() {
        if (!planner || selectedId === "") { blocks = []; planName = ""; return }
        if (!planner.planExists(selectedId)) { selectedId = ""; return }
        blocks = planner.planBlocks(selectedId)
        planName = planner.planName(selectedId)
    }
    function save(list) {
        blocks = list
        if (planner && selectedId !== "") planner.saveBlocks(selectedId, list)
    }
    readonly property bool runActive: planRun !== null && present(planRun.planId)
    readonly property bool running: runActive && selectedId !== "" && String(planRun.planId) === selectedId
    readonly property string view: selectedId === "" ? "list" : running ? "running" : "builder"

    onViewChanged: if (tourOn && tour) { tour.setSignal("builderOpen", selectedId !== ""); tour.setSignal("sessionRunning", running) }
    onBlocksChanged: if (tourOn && tour) tour.setSignal("blockCount", blocks.length)

    // A tour about to start over the demo plan finds it empty and without a sheet.
    property string tourPhaseSeen: "idle"
    Connections {
        target: screen.tour
        function onChanged() {
            const phase = screen.tour.phase
            if (phase === screen.tourPhaseSeen) return
            screen.tourPhaseSeen = phase
            if (phase === "pending" && screen.selectedId === TourDemo.planId) { screen.blocks = []; screen.sheetIndex = -2 }
        }
    }

    // The tour's requests; fields of earlier requests stay set, so each seq acts on all of them.
    property int intentSeq: 0
    Connections {
        target: PlannerIntent
        function onSeqChanged() { screen.obeyIntent() }
    }
    function obeyIntent() {
        const seq = PlannerIntent.seq
        if (seq === 0 || seq === intentSeq) return
        intentSeq = seq
        const f = PlannerIntent.fields
        if (present(f.openBuilderDirect)) {
            if (selectedId === String(f.openBuilderDirect)) load()
            else selectedId = String(f.openBuilderDirect)
        }
        if (f.openBlockSheet !== undefined) sheetIndex = f.openBlockSheet === true ? -1 : -2
        if (f.insertMockBlocks === true) { mockBlocks.seq = seq; mockBlocks.restart() }
        if (f.startSession === true) start()
        if (blockSheet.open) blockSheet.obey(f)
    }
    Timer {
        id: mockBlocks
        objectName: "timer:mock-blocks"
        property int seq: 0
        interval: TourDemo.mockBlocksDelayMs
        onTriggered: {
            if (!screen.tour || !screen.tour.active || screen.selectedId !== TourDemo.planId) return
            if (PlannerIntent.seq !== seq || screen.blocks.length > 0) return
            screen.save(TourDemo.mockBlocks)
        }
    }

    function songTitle(id) {
        if (!present(id)) return null
        for (const s of lists.songs) if (s.id === id) return s.title
        return null
    }
    function sectionName(id) { return present(id) && lists.sectionNames[id] !== undefined ? lists.sectionNames[id] : null }
    function presentation(block) {
        return PlanRules.present(block, songTitle(block.pieceId), block.pieceId ? sectionName(block.sectionId) : null)
    }
    function minutesOf(block) { return PlanRules.clampMinutes(block && block.minutes !== undefined ? Number(block.minutes) : 0) }

    function newPlan() {
        Overlays.promptText({ title: t("plan.newTitle", "Name the plan"), defaultValue: t("plan.untitled", "Session plan") }, (text) => {
            const id = planner.createPlan(text === null || text === undefined ? "" : text)
            if (id !== "") selectedId = id
        })
    }
    function alert(title, message) { if (app && app.alerts) app.alerts.alertFromQml(title, message, []) }
    Connections {
        target: screen.planner
        function onImported(planId, missing) {
            screen.selectedId = planId
            if (missing.length > 0)
                screen.alert(screen.t("plan.importedTitle", "Plan imported"),
                             screen.t("plan.importedMissing", "These songs are not in your journal yet, so their blocks were kept as free practice: {{songs}}", { songs: missing.join(", ") }))
        }
        function onFailed(reason, message) {
            const body = reason === "failed" && message !== "" ? message : PlanRules.importFailureBody(reason)
            screen.alert(PlanRules.importFailureTitle(reason), body)
        }
    }

    // Every second while the plan runs, for the running view's clock.
    property int tick: 0
    // The run's figures move on its own beat (the banner's check); this one keeps them moving without a banner.
    Timer { interval: 1000; repeat: true; running: screen.view === "running" && screen.focused; onTriggered: screen.tick += 1 }
    onTickChanged: if (planRun) planRun.check()

    property bool narrow: width < 560
    Flickable {
        id: flick
        objectName: "view:plan-scroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: !screen.gripHeld
        ScrollIndicator { flickable: flick }

        Column {
            id: column
            width: Math.min(flick.width - 32, 720)
            x: (flick.width - width) / 2
            y: 20
            spacing: 14

            // The list.
            Column {
                visible: screen.view === "list"
                width: parent.width
                spacing: 14
                Text {
                    objectName: "label:plan-title"
                    text: screen.t("plan.title", "Session planner")
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xl
                    font.weight: Font.Bold
                }
                Rectangle {
                    objectName: "tap:new-session-plan"
                    width: parent.width
                    height: 64
                    radius: Theme.radius.lg
                    color: Theme.colors.primary
                    Row {
                        anchors.centerIn: parent
                        spacing: 10
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 20; color: Theme.colors.bg }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: screen.t("plan.new", "New session plan"); color: Theme.colors.bg; font.pixelSize: Theme.font.size.lg; font.weight: Font.DemiBold }
                    }
                    PressArea { onActivated: screen.newPlan() }
                }
                Text {
                    visible: screen.lists.plans.length > 0
                    text: screen.t("plan.listHeading", "Session plans") + " \u00b7 " + screen.lists.plans.length
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    visible: screen.lists.plans.length > 0
                    width: parent.width
                    height: planRows.implicitHeight
                    radius: Theme.radius.lg
                    color: Theme.colors.surface
                    border.color: Theme.colors.border
                    border.width: Theme.hairline
                    Column {
                        id: planRows
                        width: parent.width
                        Repeater {
                            model: screen.lists.plans
                            delegate: Item {
                                required property var modelData
                                required property int index
                                width: planRows.width
                                height: 60
                                objectName: Kit.id("tap", "plan-" + modelData.name)
                                Column {
                                    anchors { left: parent.left; leftMargin: 16; right: chevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    spacing: 3
                                    Text { width: parent.width; text: modelData.name; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                                    Text { width: parent.width; text: modelData.summary; elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                                }
                                Text { id: chevron; anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter } text: "\u203a"; color: Theme.colors.textDim; font.pixelSize: 22 }
                                Rectangle { visible: index > 0; width: parent.width - 16; x: 16; height: Theme.hairline; color: Theme.colors.border }
                                PressArea { onActivated: screen.selectedId = modelData.id }
                            }
                        }
                    }
                }
                ListRow {
                    width: parent.width
                    icon: "folder"
                    title: screen.t("plan.import", "Import a plan")
                    accessibilityLabel: "import-plan"
                    pressable: !(screen.planner && screen.planner.busy)
                    opacity: pressable ? 1 : 0.4
                    onPress: if (screen.planner) screen.planner.importPlan()
                }
            }

            // The builder.
            Column {
                visible: screen.view === "builder"
                width: parent.width
                spacing: 14
                Tappable {
                    accessibilityLabel: screen.t("plan.backToList", "All plans")
                    width: backRow.implicitWidth
                    height: 28
                    onPress: screen.selectedId = ""
                    Row { id: backRow; spacing: 4; Text { text: "\u2039 " + screen.t("plan.listHeading", "Session plans"); color: Theme.colors.primary; font.pixelSize: Theme.font.size.md } }
                }
                Text {
                    objectName: "label:plan-name"
                    width: parent.width
                    text: screen.planName !== "" ? screen.planName : screen.t("plan.untitled", "Session plan")
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xl
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "label:plan-total"
                    visible: screen.blocks.length > 0
                    text: screen.t("plan.minutes", "{{min}} min", { min: PlanRules.totalMinutes(screen.blocks) })
                    color: Theme.colors.primary
                    font.pixelSize: 40
                    font.weight: Font.Light
                    Tour.anchor: "plTotal"
                }
                Text {
                    visible: screen.blocks.length > 0
                    text: screen.t("plan.blocksHeading", "Blocks")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    id: card
                    visible: screen.blocks.length > 0
                    width: parent.width
                    height: blockColumn.implicitHeight
                    radius: Theme.radius.lg
                    color: Theme.colors.surface
                    border.color: Theme.colors.border
                    border.width: Theme.hairline
                    clip: false
                    Tour.anchor: "plBlocks"
                    Column {
                        id: blockColumn
                        width: parent.width
                        Repeater {
                            id: blockRepeater
                            model: screen.blocks.length
                            delegate: PlanBlockRow {
                                width: blockColumn.width
                                owner: screen
                                z: screen.dragIndex === index ? 10 : 0
                            }
                        }
                    }
                }
                PrimaryButton {
                    objectName: "tap:add-block"
                    visible: screen.blocks.length < 40
                    width: parent.width
                    label: "+ " + screen.t("plan.addBlock", "Add block")
                    tourAnchor: screen.blocks.length === 0 ? "plEmptyCard" : "plAddBlock"
                    onPress: screen.openSheet(-1)
                }
                PrimaryButton {
                    objectName: "tap:start-session"
                    width: parent.width
                    filled: true
                    label: screen.running ? screen.t("plan.running", "Running\u2026") : screen.t("plan.start", "Start session")
                    disabled: screen.blocks.length === 0 || screen.running
                    tourAnchor: "plStart"
                    onPress: screen.start()
                }
                Row {
                    width: parent.width
                    spacing: 10
                    PrimaryButton {
                        objectName: "tap:plan-export"
                        width: (parent.width - 10) / 2
                        label: screen.t("plan.exportBtn", "Export")
                        accessibilityLabel: screen.t("plan.share", "Share plan")
                        disabled: screen.planner !== null && screen.planner.busy
                        onPress: if (screen.planner) screen.planner.exportPlan(screen.planName, screen.blocks)
                    }
                    PrimaryButton {
                        objectName: "tap:plan-delete"
                        width: (parent.width - 10) / 2
                        active: true
                        label: screen.t("common.delete", "Delete")
                        accessibilityLabel: screen.t("plan.delete", "Delete plan")
                        onPress: screen.deleting = true
                    }
                }
            }

            // The running plan.
            Column {
                visible: screen.view === "running"
                width: parent.width
                spacing: 14
                Text {
                    width: parent.width
                    text: screen.planName !== "" ? screen.planName : screen.t("plan.untitled", "Session plan")
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xl
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "label:plan-run-meta"
                    text: {
                        if (!screen.running) return ""
                        const f = screen.planRun.figures
                        return screen.t("plan.runMeta", "Running \u00b7 {{left}} min left of {{total}}", { left: f.minutesLeft, total: f.totalMinutes })
                    }
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.md
                }
                Rectangle {
                    width: parent.width
                    height: runColumn.implicitHeight
                    radius: Theme.radius.lg
                    color: Theme.colors.surface
                    border.color: Theme.colors.border
                    border.width: Theme.hairline
                    Column {
                        id: runColumn
                        width: parent.width
                        Repeater {
                            model: screen.running ? screen.planRun.blocks : []
                            delegate: PlanRunRow { width: runColumn.width; owner: screen }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    PrimaryButton { width: (parent.width - 10) / 2; label: screen.t("plan.extend", "+5 min"); accessibilityLabel: label; onPress: screen.planRun.extend() }
                    PrimaryButton { width: (parent.width - 10) / 2; label: screen.t("plan.skip", "Skip"); onPress: screen.planRun.skip() }
                }
                PrimaryButton {
                    objectName: "tap:next-block"
                    width: parent.width
                    filled: true
                    label: screen.running && screen.planRun.index + 1 >= screen.planRun.blocks.length
                           ? screen.t("plan.lastBlock", "Finish session") : screen.t("plan.nextBlock", "Next block")
                    onPress: screen.planRun.advance()
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.t("plan.runHint", "Next logs the minutes you did. Skip drops the block.")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Tappable {
                    accessibilityLabel: screen.t("plan.endSession", "End and Save")
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: endText.implicitWidth + 16
                    height: 36
                    onPress: screen.planRun.stop()
                    Text { id: endText; anchors.centerIn: parent; text: screen.t("plan.endSession", "End and Save"); color: Theme.colors.primary; font.pixelSize: Theme.font.size.md }
                }
            }
        }
    }

    function start() {
        if (!planRun || !planRun.startPlan(selectedId)) return
        if (app && app.navigator) app.navigator.navigate("Home", {})
    }

    // The grip's drag, one row at a time; the working list follows each swap and is saved at the end.
    property int dragIndex: -1
    property real dragBase: 0
    property real dragOffset: 0
    property real dragScrolled: 0
    property real dragStartContentY: 0
    property real dragFingerY: 0
    property bool gripHeld: false
    property var rowHeights: []
    function beginDrag(i) {
        dragIndex = i; dragBase = 0; dragOffset = 0; dragScrolled = 0; dragStartContentY = flick.contentY
        const h = []
        for (let k = 0; k < blockRepeater.count; ++k) { const item = blockRepeater.itemAt(k); h.push(item ? item.height : 58) }
        rowHeights = h
    }
    function moveDrag(translationY, windowY) {
        if (dragIndex < 0) return
        dragFingerY = windowY
        dragScrolled = flick.contentY - dragStartContentY
        const r = PlanRules.dragReorder(blocks, rowHeights, dragIndex, dragBase, translationY + dragScrolled)
        if (r.index !== dragIndex) { blocks = r.blocks; rowHeights = r.heights; dragIndex = r.index }
        dragBase = r.base
        dragOffset = r.offset
        autoScroll.running = autoScroll.speed() !== 0
    }
    function endDrag() {
        if (dragIndex < 0) return
        autoScroll.running = false
        dragIndex = -1
        dragOffset = 0
        gripHeld = false
        save(blocks)
    }
    Timer {
        id: autoScroll
        interval: 16
        repeat: true
        function speed() {
            const top = 44 + 76, bottom = screen.height - 76
            let d = 0
            if (screen.dragFingerY < top) d = (screen.dragFingerY - top) / 76
            else if (screen.dragFingerY > bottom) d = (screen.dragFingerY - bottom) / 76
            if (d === 0) return 0
            return Math.sign(d) * (3 + 15 * Math.min(1, Math.abs(d)))
        }
        onTriggered: {
            const v = speed()
            if (v === 0) { running = false; return }
            const max = Math.max(0, flick.contentHeight - flick.height)
            flick.contentY = Math.max(0, Math.min(max, flick.contentY + v))
        }
    }

    // The minutes keypad of a row.
    property int padIndex: -1
    NumPadModal {
        objectName: "dialog:block-minutes"
        visible: screen.padIndex >= 0
        title: screen.t("plan.blockMinutes", "Minutes")
        initial: screen.padIndex >= 0 && screen.padIndex < screen.blocks.length && screen.blocks[screen.padIndex].minutes !== undefined
                 ? String(screen.blocks[screen.padIndex].minutes) : "15"
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => {
            const i = screen.padIndex
            screen.padIndex = -1
            if (!/^\d+$/.test(text) || i < 0 || i >= screen.blocks.length) return
            const list = screen.blocks.slice()
            const b = Object.assign({}, list[i])
            b.minutes = PlanRules.clampMinutes(Number(text))
            list[i] = b
            screen.save(list)
        }
        onClose: screen.padIndex = -1
    }

    // The block sheet.
    property int sheetIndex: -2
    function openSheet(i) { sheetIndex = i }
    SessionBlockSheet {
        id: blockSheet
        open: screen.sheetIndex > -2
        app: screen.app
        block: screen.sheetIndex >= 0 && screen.sheetIndex < screen.blocks.length ? screen.blocks[screen.sheetIndex] : null
        index: screen.sheetIndex
        count: screen.blocks.length
        songs: screen.lists.songs
        sectionsOf: screen.lists.sectionsOf
        onSave: (b) => {
            const list = screen.blocks.slice()
            if (screen.sheetIndex >= 0) list[screen.sheetIndex] = b
            else list.push(b)
            screen.sheetIndex = -2
            screen.save(list)
        }
        onRemove: {
            const list = screen.blocks.slice()
            list.splice(screen.sheetIndex, 1)
            screen.sheetIndex = -2
            screen.save(list)
        }
        onClose: screen.sheetIndex = -2
    }
    function removeBlock(i) {
        const list = blocks.slice()
        list.splice(i, 1)
        save(list)
    }

    property bool deleting: false
    ConfirmDialog {
        visible: screen.deleting
        title: screen.t("plan.deleteConfirm", "Delete \"{{name}}\"?", { name: screen.planName })
        message: screen.t("plan.deleteMsg", "The plan is removed. Nothing you have practiced is affected.")
        confirmLabel: screen.t("common.delete", "Delete")
        cancelLabel: screen.t("common.cancel", "Cancel")
        destructive: true
        onConfirm: {
            screen.deleting = false
            if (screen.planner) screen.planner.deletePlan(screen.selectedId)
            screen.selectedId = ""
        }
        onCancel: screen.deleting = false
    }
}
