// The songs of an iReal playlist file: a search over title and composer, and a tap imports that one
// song as a chart (the library writes it and makes its record); Cancel leaves without a file.
import QtQuick
import Tarvello.Kit

Item {
    id: picker
    property QtObject app: null
    // {requestId, playlistName, fileName, songs: [{title, composer, key, index}]} or null
    property var request: null
    property string search: ""
    property bool busy: false
    readonly property var songs: request && request.songs ? request.songs : []
    readonly property var shown: {
        const q = search.trim().toLowerCase()
        if (q === "") return songs
        return songs.filter((s) => String(s.title).toLowerCase().indexOf(q) >= 0 || String(s.composer).toLowerCase().indexOf(q) >= 0)
    }
    signal picked(var outcome)
    signal close()

    function pick(song) {
        const asked = request
        if (!asked || busy || !app || !app.scores) return
        busy = true
        const outcome = app.scores.pickPlaylistSong(asked.requestId, song.index)
        busy = false
        if (request !== asked) return
        if (outcome.action === "open") { search = ""; searchInput.value = ""; picked(outcome) }
        else if (app.alerts) app.alerts.alertFromQml(outcome.title, outcome.message, [])
    }
    function cancel() {
        if (request && app && app.scores) app.scores.dropPlaylist(request.requestId)
        search = ""
        searchInput.value = ""
        close()
    }

    AdaptiveSheet {
        visible: picker.request !== null
        title: picker.request && picker.request.playlistName ? picker.request.playlistName : "iReal playlist"
        desktopWidth: 560
        maxHeightPct: 78
        onClose: picker.cancel()

        Text {
            width: parent ? parent.width : 400
            wrapMode: Text.Wrap
            text: "This file is a playlist — tap the song to import.  (" + picker.songs.length + ")"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Input {
            id: searchInput
            width: parent ? parent.width : 400
            placeholder: "Search title or composer…"
            onChangeText: (text) => picker.search = text
        }
        Text {
            visible: picker.shown.length === 0
            text: "No song matches the search."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Column {
            width: parent ? parent.width : 400
            Repeater {
                model: picker.shown
                ListRow {
                    required property var modelData
                    width: parent ? parent.width : 400
                    icon: "score"
                    title: modelData.title
                    meta: [modelData.composer, modelData.key].filter((p) => p && String(p).trim() !== "").join(" · ")
                    accessibilityLabel: "Song " + modelData.title
                    pressable: !picker.busy
                    onPress: picker.pick(modelData)
                }
            }
        }
        PrimaryButton {
            label: "Cancel"
            onPress: picker.cancel()
        }
    }
}
