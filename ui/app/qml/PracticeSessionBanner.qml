// The thin band above every screen while a practice session on a song or a session plan runs: what is
// practised and the time (a session's without pauses, a plan block's countdown), pause and resume,
// and the close that ends it (a session only after a confirmation). A plan block whose time is up
// shows the tall form: +5 min, the next block or Done, and the close. The band also drives the plan
// run: it restores it when first shown and checks every second for the end of a block. The home
// screen keeps the same height free at its top.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Item {
    id: banner
    objectName: "view:practice-banner"
    property QtObject app: null
    readonly property QtObject session: app ? app.practiceSession || null : null
    readonly property QtObject planRun: app ? app.planRun || null : null
    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool tourIdle: !tour || tour.phase === "idle"
    function present(v) { return v !== undefined && v !== null && v !== "" }
    readonly property bool sessionRuns: session !== null && present(session.sessionId) && present(session.pieceId)
    readonly property bool planRuns: planRun !== null && present(planRun.planId)
    readonly property bool blockDone: planRuns && planRun.done === true
    readonly property bool paused: sessionRuns && session.paused
    visible: sessionRuns || planRuns
    height: visible ? (blockDone ? 68 : 38) : 0

    function t(key, fallback) { return app ? app.text(key, fallback) : fallback }
    function fmt(sec) { return Math.floor(sec / 60) + ":" + String(sec % 60).padStart(2, "0") }

    Component.onCompleted: if (planRun && !planRun.hydrated) planRun.hydrate()

    // Re-read each second while the time moves; the plan's block end is checked on the same beat.
    property int tick: 0
    Timer {
        interval: 1000
        repeat: true
        running: banner.visible && !(banner.sessionRuns && banner.paused && !banner.planRuns)
        onTriggered: {
            banner.tick += 1
            if (banner.planRun) banner.planRun.check()
        }
    }
    function elapsedText() {
        void banner.tick
        const s = Math.max(0, Math.floor((banner.sessionRuns ? banner.session.elapsedMs() : 0) / 1000))
        return banner.fmt(s)
    }
    function remainingText() { return banner.fmt(banner.planRuns ? banner.planRun.figures.remainingSec : 0) }
    readonly property int blockCount: planRuns ? planRun.blocks.length : 0
    readonly property int blockIndex: planRuns ? planRun.index : 0
    readonly property bool lastBlock: blockIndex + 1 >= blockCount
    readonly property string blockHeadline: planRuns ? planRun.headline(blockIndex) : ""
    readonly property string nextHeadline: planRuns && !lastBlock ? planRun.headline(blockIndex + 1) : ""
    readonly property string title: sessionRuns ? session.pieceTitle : ""
    readonly property string label: planRuns
        ? t("plan.blockOf", "Block {{i}}/{{n}}").replace("{{i}}", blockIndex + 1).replace("{{n}}", blockCount) + " \u00b7 " + blockHeadline
        : t("session.practicing", "Practicing") + " \u00b7 " + title

    readonly property bool running: sessionRuns || planRuns
    onRunningChanged: if (!tourIdle && tour) tour.setSignal("sessionRunning", running)

    property bool confirming: false
    function close() {
        // The tour's "end" beat ends the run itself, once its camera is on the banner, and leaves no recap.
        if (tour && tour.atBeatId("end")) {
            if (!tour.claimTourAction("end")) return
            tour.focusCamera("bannerClose", function() {
                if (!banner.tour.atBeatId("end")) return
                if (banner.planRun) banner.planRun.stopWithoutRecap()
                if (banner.session) banner.session.end()
            })
            return
        }
        if (sessionRuns) confirming = true
        else if (planRuns) planRun.stop()
    }

    Rectangle { anchors.fill: parent; color: Theme.colors.surface }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: Theme.hairline; color: Theme.colors.border }

    Item {
        id: row
        objectName: "view:practice-banner-row"
        readonly property real full: parent.width - 24
        width: banner.tourIdle ? full : Math.min(280, 0.68 * parent.width)
        height: banner.height
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        Tour.anchor: "banner"

        // The running form.
        Row {
            visible: !banner.blockDone
            anchors.fill: parent
            spacing: 6
            Tappable {
                id: body
                accessibilityLabel: banner.planRuns ? banner.t("plan.open", "Open session plan") : banner.t("session.open", "Open session")
                width: parent.width - pause.width - end.width - 2 * parent.spacing
                height: 38
                hitSlop: 0
                onPress: {
                    const nav = banner.app ? banner.app.navigator : null
                    if (!nav || nav.isReady === false) return
                    if (banner.planRuns) nav.navigate("SessionPlan", { planId: banner.planRun.planId })
                    else if (banner.sessionRuns) nav.navigate("SessionDetail", { sessionId: banner.session.sessionId })
                }
                Rectangle {
                    id: dot
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: Theme.colors.good
                    opacity: banner.paused ? 0.35 : 1
                }
                Text {
                    objectName: "label:practice-banner"
                    anchors { left: dot.right; leftMargin: 8; right: time.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: banner.label
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
                Text {
                    id: time
                    objectName: "label:practice-banner-time"
                    anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                    text: banner.planRuns ? banner.remainingText() : banner.elapsedText()
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
            Tappable {
                id: pause
                visible: banner.sessionRuns
                accessibilityLabel: banner.paused ? banner.t("session.resume", "Resume") : banner.t("session.pause", "Pause")
                width: visible ? 34 : 0
                height: 38
                hitSlop: 0
                onPress: banner.session.togglePause()
                Icon { anchors.centerIn: parent; name: banner.paused ? "play" : "pause"; size: 18; color: Theme.colors.text }
            }
            Tappable {
                id: end
                tourAnchor: banner.blockDone ? "" : "bannerClose"
                accessibilityLabel: banner.sessionRuns ? banner.t("session.end", "End session") : banner.t("plan.close", "Close plan")
                width: 34
                height: 38
                hitSlop: 0
                onPress: banner.close()
                Icon { anchors.centerIn: parent; name: "close"; size: 16; color: Theme.colors.textDim }
            }
        }

        // The tall form: the block's time is up.
        Item {
            visible: banner.blockDone
            anchors.fill: parent
            Column {
                anchors { left: parent.left; leftMargin: 4; right: actions.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                // In a narrow window "Block done" keeps a line of its own, the block's words under it.
                readonly property bool narrow: row.width < 520
                readonly property string doneOn: banner.t("plan.blockDoneOn", "{{min}} min on {{song}}").replace("{{min}}", banner.planRuns ? banner.planRun.blockMinutes(banner.blockIndex) : 0).replace("{{song}}", banner.blockHeadline)
                spacing: narrow ? 1 : 4
                Text {
                    objectName: "label:plan-block-done"
                    width: parent.width
                    text: banner.t("plan.blockDone", "Block done") + (parent.narrow ? "" : " \u00b7 " + parent.doneOn)
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "label:plan-block-done-on"
                    visible: parent.narrow
                    width: parent.width
                    text: parent.doneOn
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xs
                }
                Text {
                    objectName: "label:plan-next"
                    width: parent.width
                    font.pixelSize: parent.narrow ? Theme.font.size.xs : Theme.font.size.sm
                    text: banner.lastBlock
                          ? banner.t("plan.complete", "Session complete")
                          : banner.t("plan.next", "Next: {{song}} \u00b7 {{min}} min").replace("{{song}}", banner.nextHeadline).replace("{{min}}", banner.planRun.blockMinutes(banner.blockIndex + 1))
                    elide: Text.ElideRight
                    color: Theme.colors.textDim
                }
            }
            Row {
                id: actions
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 8
                PrimaryButton {
                    anchors.verticalCenter: parent.verticalCenter
                    label: banner.t("plan.extend", "+5 min")
                    accessibilityLabel: label
                    implicitHeight: 36
                    onPress: banner.planRun.extend()
                }
                PrimaryButton {
                    anchors.verticalCenter: parent.verticalCenter
                    filled: true
                    label: banner.lastBlock ? banner.t("common.done", "Done") : banner.t("common.start", "Start")
                    accessibilityLabel: label
                    implicitHeight: 36
                    onPress: banner.planRun.advance()
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    tourAnchor: banner.blockDone ? "bannerClose" : ""
                    testId: "tap:close-plan-done"
                    accessibilityLabel: banner.t("plan.close", "Close plan")
                    width: 34
                    height: 38
                    hitSlop: 0
                    onPress: banner.close()
                    Icon { anchors.centerIn: parent; name: "close"; size: 16; color: Theme.colors.textDim }
                }
            }
        }
    }

    ConfirmDialog {
        visible: banner.confirming
        title: banner.t("session.endConfirmTitle", "End session?")
        message: banner.t("session.endConfirmMsg", "{{title}} \u00b7 {{elapsed}}").replace("{{title}}", banner.title).replace("{{elapsed}}", banner.elapsedText())
        confirmLabel: banner.t("session.endConfirm", "End and Save")
        cancelLabel: banner.t("common.cancel", "Cancel")
        destructive: true
        onConfirm: {
            banner.confirming = false
            if (banner.planRuns) banner.planRun.stop()
            if (banner.session) banner.session.end()
        }
        onCancel: banner.confirming = false
    }
}
