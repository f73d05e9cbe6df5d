// The songs of an iReal playlist file: a search over title and composer, and a tap imports that one
// song as a chart (the library writes it and makes its record); Cancel leaves without a file.
import QtQuick
import Tarvello.Kit

Item {
    id: picker
    property QtObject app: null
    // {requestId, playlistName, fileName, songs} or null; the rows come from the library's list of
    // the request's songs, made only for the rows in view.
    property var request: null
    property bool busy: false
    readonly property QtObject songs: request && app && app.scores && app.scores.playlistSongs ? app.scores.playlistSongs(request.requestId) : null
    readonly property int total: songs ? songs.total : 0
    signal picked(var outcome)
    signal close()

    function pick(index) {
        const asked = request
        if (!asked || busy || !app || !app.scores) return
        busy = true
        const outcome = app.scores.pickPlaylistSong(asked.requestId, index)
        busy = false
        if (request !== asked) return
        if (outcome.action === "open") { searchInput.value = ""; picked(outcome) }
        else if (app.alerts) app.alerts.alertFromQml(outcome.title, outcome.message, [])
    }
    function cancel() {
        if (request && app && app.scores) app.scores.dropPlaylist(request.requestId)
        searchInput.value = ""
        close()
    }

    AdaptiveSheet {
        id: sheet
        visible: picker.request !== null
        title: picker.request && picker.request.playlistName ? picker.request.playlistName : "iReal playlist"
        desktopWidth: 560
        maxHeightPct: 78
        onClose: picker.cancel()

        Text {
            width: parent ? parent.width : 400
            wrapMode: Text.Wrap
            text: "This file is a playlist — tap the song to import.  (" + picker.total + ")"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Input {
            id: searchInput
            width: parent ? parent.width : 400
            placeholder: "Search title or composer…"
            onChangeText: (text) => { if (picker.songs) picker.songs.search = text }
        }
        Text {
            visible: picker.songs !== null && picker.songs.count === 0
            text: "No song matches the search."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        ListView {
            id: rows
            objectName: "view:playlist-songs"
            width: parent ? parent.width : 400
            // At most half the window: the search and Cancel stay in view above and below it.
            height: Math.min(contentHeight, Math.max(180, (picker.parent ? picker.parent.height : 600) * 0.45))
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: picker.songs
            delegate: ListRow {
                width: rows.width
                icon: "score"
                title: model.title
                meta: model.meta
                accessibilityLabel: "Song " + model.title
                pressable: !picker.busy
                onPress: picker.pick(model.songIndex)
            }
        }
        PrimaryButton {
            label: "Cancel"
            onPress: picker.cancel()
        }
    }
}
