// Takes over a notation score, beside its playback: the record button and the take chip in the
// body's first toolbar, the count-in chip in its second; under them the running take's bar, the
// error strip, the listening choice and the take list; the active take's lanes under the bars of every system; and the takes played in
// step with the score, both started on one audio time.
//
//   ScoreNotationView { id: body; ScorePlayback { id: playback; body: body }
//                       ScoreSheetRecording { body: body; playback: playback } }
import QtQuick
import Tarvello.Kit
import Tarvello.ScoreTakes

Row {
    id: sheet
    property Item body: null
    property Item playback: null
    readonly property QtObject store: playback ? playback.store : null
    readonly property alias rec: rec
    // The take plays the score's own synth when the score can play, else a click.
    readonly property bool synthSource: store !== null && store.playable && store.barCount > 0
    property bool listOpen: false
    objectName: "view:score-sheet-recording"
    spacing: 6
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    visible: rec.available

    ScoreRecording {
        id: rec
        uri: sheet.body ? sheet.body.uri : ""
        scoreId: sheet.body && sheet.body.scoreId !== undefined ? sheet.body.scoreId : ""
        title: sheet.store && sheet.store.title !== "" ? sheet.store.title : (sheet.body ? sheet.body.title : "")
        timeSigs: sheet.store && sheet.store.barCount > 0 ? sheet.store.barMeters() : []
        bpm: sheet.store ? sheet.store.effectiveTempo * sheet.store.speed : 120
        beatsPerBar: sheet.store && sheet.store.scoreMeter ? sheet.store.scoreMeter.num || 4 : 4
        denominator: sheet.store && sheet.store.scoreMeter ? sheet.store.scoreMeter.den || 4 : 4
        loops: false
        synth: sheet.store && sheet.store.playable && sheet.store.barCount > 0 ? sheet.store.recordingBridge() : undefined
        startBar: sheet.store ? Math.max(0, sheet.store.startBar) : 0
        enabled: sheet.store !== null && sheet.store.barCount > 0
        context: sheet.body && sheet.body.context === "panel" ? "panel" : ""
        focused: sheet.store !== null && sheet.store.status === "ok"
        onBaseGainChanged: if (sheet.store) sheet.store.sendCommand({ cmd: "baseGain", v: rec.baseGain })
    }

    Binding { target: sheet.playback; property: "recording"; value: rec; when: sheet.playback !== null }
    // The audio export mixes the takes as they play here, after the count-in set for recording.
    Binding { target: sheet.playback; property: "takes"; value: rec.mixTakes; when: sheet.playback !== null }
    Binding { target: sheet.playback; property: "baseGain"; value: rec.baseGain; when: sheet.playback !== null }
    Binding { target: sheet.playback; property: "countInBars"; value: rec.countInBars; when: sheet.playback !== null }
    Connections {
        target: sheet.store
        function onPlayingChanged() { if (!sheet.store.playing && !rec.active) rec.pauseTakes() }
    }

    function slot(name) { return sheet.body && sheet.body[name] ? sheet.body[name] : sheet }

    Row {
        parent: sheet.slot("recordSlot")
        spacing: 6
        visible: rec.available
        ScoreRecButton {
            anchors.verticalCenter: parent.verticalCenter
            state: rec.state
            onPress: {
                if (!rec.active && sheet.store && sheet.store.playing) sheet.store.sendCommand({ cmd: "pause" })
                rec.toggle()
            }
        }
        ScoreTakeChip {
            anchors.verticalCenter: parent.verticalCenter
            rec: rec
            open: sheet.listOpen
            onPress: sheet.listOpen = !sheet.listOpen
        }
    }
    ScoreCountInChip {
        parent: sheet.slot("countInSlot")
        visible: rec.available
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        value: rec.countInBars
        onChange: (bars) => rec.countInBars = bars
    }

    // Under the toolbars, above the score.
    Column {
        id: strips
        parent: sheet.slot("stripSlot")
        width: parent ? Math.min(parent.width, 720) : 0
        spacing: 6
        ScoreRecBar { rec: rec; width: strips.width; sourceLabel: sheet.synthSource ? "Score \u00b7 Synth" : "Score \u00b7 Click" }
        ScoreRecError { rec: rec; width: strips.width }
        ScoreRecRouteChooser { rec: rec; width: strips.width }
        ScoreTakeList { rec: rec; width: strips.width; visible: sheet.listOpen && rec.takes.length > 0 && !rec.active }
    }

    // The active take under the bars, system by system, scrolling with them.
    Repeater {
        model: sheet.body && sheet.body.systems && sheet.body.engraving && rec.takes.length > 0 ? sheet.body.engraving.systemCount : 0
        delegate: NotationTakeLanes {
            required property int index
            parent: sheet.body.systems.contentItem
            recording: rec
            engraving: sheet.body.engraving
            system: index
            y: sheet.body.engraving.revision >= 0 ? sheet.body.engraving.systemTop(index) : 0
            width: sheet.body.engraving.width
            height: sheet.body.engraving.revision >= 0 ? sheet.body.engraving.systemHeight(index) : 0
            z: 2
        }
    }
}
