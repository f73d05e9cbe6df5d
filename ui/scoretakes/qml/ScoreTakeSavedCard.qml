// The card after a take over a score or chart is saved: the shared take-saved card for the take in
// the saved-take store, filed under a song, renamed, discarded, or opened among the recordings once
// the card has closed.
import QtQuick
import Tarvello.Kit
import Tarvello.ScoreTakes
import Tarvello.Recording

Item {
    id: root
    property QtObject app: null
    readonly property QtObject store: app && app.savedTake ? app.savedTake : null
    readonly property QtObject takes: app && app.takes ? app.takes : null
    readonly property var take: store ? store.take : null
    property string openAfter: ""
    objectName: "view:score-take-saved"
    anchors.fill: parent

    ScoreRecording { id: format; enabled: false }

    TakeSavedCard {
        take: root.take
        songs: root.takes && root.take ? root.takes.songs().filter((s) => s.title !== "Practice") : []
        songId: root.take ? root.take.pieceId : null
        testIdSuffix: "-score"
        formatDuration: (sec) => format.durationText(sec)
        // The name field echoes the take's own name back when the take changes: storing that again
        // would change the take inside its own update.
        onChangeName: (name) => { if (!root.take || String(root.take.name) !== name) root.store.setName(name) }
        onClose: (done) => {
            const t = root.take
            if (t && root.takes && String(t.name).trim() !== "") root.takes.rename(t.id, String(t.name).trim())
            if (done && t) root.openAfter = t.id
            root.store.clear()
        }
        onDismissed: {
            const id = root.openAfter
            root.openAfter = ""
            if (id !== "" && root.app && root.app.navigator) root.app.navigator.navigate("Projects", { openTakeId: id })
        }
        onDiscard: {
            const t = root.take
            if (t && root.takes) root.takes.discard(t.id, t.uri)
            root.store.clear()
        }
        onPickSong: (id) => { const t = root.take; if (t && root.takes) { root.takes.pickSong(t.id, id); root.store.setPiece(id) } }
        onCreateSong: (title) => { const t = root.take; if (t && root.takes) root.store.setPiece(root.takes.createSong(t.id, title)) }
    }
    Component.onDestruction: if (root.store && root.store.take) root.store.clear()
}
