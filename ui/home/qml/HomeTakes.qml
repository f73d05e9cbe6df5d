// Takes from the home screen: the record button's states (idle, starting, recording, busy), the
// start and stop flows through the take recorder, the take record written with the metronome it
// was played against, the saved-take card, and the orphan take of a screen that went away.
import QtQuick
import Tarvello.Kit

Item {
    id: takes
    property QtObject home: null
    readonly property QtObject app: home ? home.app : null
    readonly property QtObject recorder: app ? app.takeRecorder || null : null
    readonly property QtObject records: app ? app.takes || null : null
    readonly property QtObject transport: home ? home.transport : null
    readonly property bool available: recorder !== null

    property bool recording: false
    property bool busy: false
    property bool active: false
    property bool starting: false
    property bool mounted: true
    property var startContext: null
    property var clickAtStart: null
    property var lastTake: null
    property var pickedSong: null
    // What the card's open request does once the card has closed.
    property var afterCard: null

    function moment() {
        const m = transport ? transport.metronome : null
        const running = transport ? transport.running : false
        return { running: running, bpm: transport ? transport.bpm : 0, drums: running && m && m.groove ? m.groove.enabled : false }
    }
    function alert(title, message) {
        if (app && app.alerts) app.alerts.alertFromQml(title, message, [])
    }
    function session() {
        const s = app ? app.practiceSession : null
        const id = s && s.sessionId !== undefined && s.sessionId !== null && s.sessionId !== "" ? s.sessionId : null
        return { sessionId: id, pieceId: id !== null ? s.pieceId : null }
    }

    function press() { recording ? stop() : start() }

    function start() {
        if (recording || busy || starting || !mounted || !recorder) return
        const s = session()
        const now = moment()
        startContext = { pieceId: s.pieceId, sessionId: s.sessionId, takeName: home.entry.takeName(),
                         bpm: Math.round(now.bpm), running: now.running, drums: now.drums }
        starting = true
        recorder.start({ recovery: { pieceId: startContext.pieceId, sessionId: startContext.sessionId, takeName: startContext.takeName } })
    }
    Connections {
        target: takes.recorder
        function onStarted(ok, error) {
            if (!takes.starting) return
            takes.starting = false
            if (error !== "") {
                if (takes.mounted) takes.alert("Tarvello", "Recording error: " + error)
                return
            }
            if (ok) {
                if (!takes.mounted) { takes.orphan(); return }
                takes.active = true
                takes.clickAtStart = takes.moment()
                takes.recording = true
                return
            }
            if (!takes.mounted || !takes.records) return
            const reason = takes.records.lastStartFailure()
            takes.alert("Tarvello", takes.records.startFailureText(reason))
        }
        function onSaved(capture) { takes.saved(capture) }
    }

    property bool orphanPending: false
    function stop() {
        if (busy || !active) return
        active = false
        busy = true
        stopAtStop = moment()
        recorder.stopAndSave()
    }
    property var stopAtStop: null
    function saved(capture) {
        if (orphanPending) return orphanSaved(capture)
        if (!busy) return
        if (transport) transport.stopMetronome()
        recording = false
        try {
            if (capture === null || capture === undefined) {
                alert("Tarvello", "Recording error: no audio file")
                return
            }
            for (const a of home.entry.takeAlerts(capture.writeFailed === true, capture.formatChanged === true, capture.interrupted === true))
                alert(a.title, a.message)
            const name = home.entry.takeName()
            const id = writeTake(name, session(), stopAtStop, capture)
            pickedSong = null
            lastTake = { id: id, uri: capture.uri, name: name, durationSec: capture.durationSec }
        } catch (e) {
            recording = false
            alert("Tarvello", "Recording error: " + e)
        } finally {
            busy = false
        }
    }
    function writeTake(name, s, atStop, capture) {
        const start = clickAtStart || startContext || { running: false, bpm: 0, drums: false }
        const click = home.entry.takeClick(start, atStop)
        return records ? records.logTake({ takeName: name, pieceId: s.pieceId, sessionId: s.sessionId, projectId: null,
                                          withClick: click.withClick, bpm: click.bpm, accompaniment: click.accompaniment,
                                          uri: capture.uri, durationSec: capture.durationSec, latencyMs: capture.latencyMs }) : ""
    }

    // The screen went away with a take running or starting: save it, write it, show nothing.
    function unmounting() {
        mounted = false
        if (active) {
            active = false
            orphan()
        }
    }
    function orphan() {
        orphanPending = true
        stopAtStop = moment()
        recorder.stopAndSave()
    }
    function orphanSaved(capture) {
        orphanPending = false
        if (transport) transport.stopMetronome()
        if (capture === null || capture === undefined) return
        const start = startContext || { running: false, bpm: 0, drums: false }
        writeTake(start.takeName || home.entry.takeName(), { pieceId: start.pieceId, sessionId: start.sessionId }, stopAtStop, capture)
    }
}
