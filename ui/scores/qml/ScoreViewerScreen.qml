// The route "Score" ({scoreId, takeId}): one score by its kind. On the desktop it does not stay: the
// Scores section shows the score in its detail pane. While in front it holds score audio (the tuner
// suspended, the band clock held): a blur lets go 800 ms later unless focus comes back, leaving or
// the window hiding lets go at once; the shared count keeps the hold across score screens.
import QtQuick
import Tarvello.Kit
import Tarvello.Scores

Item {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    readonly property QtObject library: app && app.scores ? app.scores : null
    readonly property string scoreId: params && params.scoreId ? String(params.scoreId) : ""
    readonly property bool desktop: layout !== null && layout.isDesktop === true
    readonly property bool active: focused && Qt.application.state === Qt.ApplicationActive && !handedOver
    property bool handedOver: false

    objectName: "screen:score"

    function trace(line) { console.info("[TQ] score-screen " + line) }
    // The section's own screen shows the score in this route's place, so the screen that opened it
    // stays beneath and the score's close goes back to it.
    function handOver() {
        if (handedOver || !desktop || !app || !app.desktopLayout || !app.navigator || scoreId === "") return false
        handedOver = true
        const p = { scoreId: scoreId }
        if (params.takeId) p.takeId = params.takeId
        const layoutStore = app.desktopLayout
        const navigator = app.navigator
        Qt.callLater(() => {
            // The section first: each section keeps a detail of its own.
            layoutStore.setSection("Scores")
            layoutStore.openDetail("Score", p)
            navigator.replace("Scores", { closeGoesBack: true })
        })
        return true
    }
    Component.onCompleted: if (!handOver()) { if (active && library) library.hold(screen) }
    Component.onDestruction: { releaseLater.stop(); if (library) library.release(screen) }
    onDesktopChanged: handOver()

    Timer {
        id: releaseLater
        interval: 800
        onTriggered: { console.info("[TQ] score-screen release"); if (screen.library) screen.library.release(screen) }
    }
    onActiveChanged: {
        if (!library || handedOver) return
        if (active) { trace("focus"); releaseLater.stop(); library.hold(screen) }
        else if (Qt.application.state !== Qt.ApplicationActive) { trace("background"); releaseLater.stop(); library.release(screen) }
        else { trace("blur"); releaseLater.restart() }
    }

    ScoreViewerBody {
        anchors.fill: parent
        app: screen.app
        desktopLayout: screen.layout ? screen.layout.isDesktop === true : true
        scoreId: screen.scoreId
        focus: screen.focused
        onBackRequested: {
            const went = screen.app && screen.app.navigator ? screen.app.navigator.goBack() : false
            screen.trace("back " + (went ? "went back" : "nowhere to go"))
            if (!went && screen.app && screen.app.navigator) screen.app.navigator.replace("Scores", {})
        }
        onOpenScore: (id) => { if (screen.app && screen.app.navigator) screen.app.navigator.navigate("Score", { scoreId: id }) }
    }
}
