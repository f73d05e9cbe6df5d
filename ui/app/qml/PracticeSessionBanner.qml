// The thin band above every screen while a practice session on a song runs: what is practised and
// for how long (pauses left out), pause and resume, and ending the session after a confirmation.
// A tap on the band opens the session. The home screen keeps the same height free at its top.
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
    readonly property bool paused: sessionRuns && session.paused
    visible: sessionRuns || planRuns
    height: visible ? (planRuns && planRun.done ? 68 : 38) : 0

    function t(key, fallback) { return app ? app.text(key, fallback) : fallback }
    // Re-read each second while the time moves.
    property int tick: 0
    Timer {
        interval: 1000
        repeat: true
        running: banner.visible && !(banner.sessionRuns && banner.paused && !banner.planRuns)
        onTriggered: banner.tick += 1
    }
    function elapsedText() {
        void banner.tick
        const s = Math.max(0, Math.floor((banner.sessionRuns ? banner.session.elapsedMs() : 0) / 1000))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    readonly property string title: sessionRuns ? session.pieceTitle : ""

    onSessionRunsChanged: if (!tourIdle && tour) tour.setSignal("sessionRunning", sessionRuns || planRuns)

    property bool confirming: false
    function close() {
        if (sessionRuns) confirming = true
    }

    Rectangle { anchors.fill: parent; color: Theme.colors.surface }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: Theme.hairline; color: Theme.colors.border }

    Row {
        id: row
        objectName: "view:practice-banner-row"
        readonly property real full: parent.width - 24
        width: banner.tourIdle ? full : Math.min(280, 0.68 * parent.width)
        height: 38
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        spacing: 6
        Tour.anchor: "banner"

        Tappable {
            id: body
            accessibilityLabel: banner.t("session.open", "Open session")
            width: row.width - pause.width - end.width - 2 * row.spacing
            height: row.height
            hitSlop: 0
            onPress: {
                const nav = banner.app ? banner.app.navigator : null
                if (nav && nav.isReady !== false && banner.sessionRuns) nav.navigate("SessionDetail", { sessionId: banner.session.sessionId })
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
                text: banner.t("session.practicing", "Practicing") + " \u00b7 " + banner.title
                elide: Text.ElideRight
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
            Text {
                id: time
                objectName: "label:practice-banner-time"
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                text: banner.elapsedText()
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
        }
        Tappable {
            id: pause
            visible: banner.sessionRuns
            accessibilityLabel: banner.paused ? banner.t("session.resume", "Resume") : banner.t("session.pause", "Pause")
            width: visible ? 34 : 0
            height: row.height
            hitSlop: 0
            onPress: banner.session.togglePause()
            Icon { anchors.centerIn: parent; name: banner.paused ? "play" : "pause"; size: 18; color: Theme.colors.text }
        }
        Tappable {
            id: end
            tourAnchor: "bannerClose"
            accessibilityLabel: banner.sessionRuns ? banner.t("session.end", "End session") : banner.t("plan.close", "Close plan")
            width: 34
            height: row.height
            hitSlop: 0
            onPress: banner.close()
            Icon { anchors.centerIn: parent; name: "close"; size: 16; color: Theme.colors.textDim }
        }
    }

    ConfirmDialog {
        visible: banner.confirming
        title: banner.t("session.endConfirmTitle", "End session?")
        message: banner.t("session.endConfirmMsg", "{{title}} \u00b7 {{elapsed}}").replace("{{title}}", banner.title).replace("{{elapsed}}", banner.elapsedText())
        confirmLabel: banner.t("session.endConfirm", "End and Save")
        cancelLabel: banner.t("common.cancel", "Cancel")
        destructive: true
        onConfirm: { banner.confirming = false; if (banner.session) banner.session.end() }
        onCancel: banner.confirming = false
    }
}
