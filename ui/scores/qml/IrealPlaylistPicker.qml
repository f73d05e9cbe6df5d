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
    readonly property bool reading: songs !== null && songs.reading
    // How far a large file's reading got, asked of the library while it lasts.
    property var progress: ({ read: 0, records: 0 })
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

    Timer {
        interval: 100
        repeat: true
        triggeredOnStart: true
        running: picker.reading
        onTriggered: picker.progress = picker.songs ? picker.songs.progress() : { read: 0, records: 0 }
    }
    // A file read on a worker ends as its songs in the list, its one song opened, or a refusal.
    Connections {
        target: picker.app ? picker.app.scores : null
        ignoreUnknownSignals: true
        function onPlaylistRead(requestId, outcome) {
            if (!picker.request || requestId !== picker.request.requestId) return
            if (outcome.action === "open") { searchInput.value = ""; picker.picked(outcome) }
            else if (outcome.action === "alert") {
                if (picker.app.alerts) picker.app.alerts.alertFromQml(outcome.title, outcome.message, [])
                searchInput.value = ""
                picker.close()
            }
        }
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
            objectName: "text:playlist-picker-head"
            text: picker.reading
                  ? (picker.progress.records > 0 ? "Reading the playlist… " + picker.progress.read + " of " + picker.progress.records + " songs"
                                                 : "Reading the playlist…")
                  : "This file is a playlist — tap the song to import.  (" + picker.total + ")"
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
            visible: picker.songs !== null && !picker.reading && picker.songs.count === 0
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
