// A new song: title, composer, target tempo and, if wanted now, its score files and backing tracks.
// The picked files are copied at once and belong to the form: "Create & open" hands them to the new
// song, any other way out deletes them again.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property string songTitle: ""
    property string composer: ""
    property int targetTempo: 120
    property bool keypadOpen: false
    property var scores: []
    property var backings: []
    signal created(string id, string title)
    signal close()

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function alert(title, message, buttons) { app.alerts.alertFromQml(title, message, buttons || []) }
    function reset() {
        songTitle = ""; composer = ""; targetTempo = 120; keypadOpen = false
        scores = []; backings = []
        titleInput.value = ""; composerInput.value = ""
    }
    // Leaving without a song: the copied files go again.
    function discard() {
        for (const s of scores) material.deleteFile(s.filePath)
        for (const b of backings) material.deleteFile(b.uri)
        reset()
        close()
    }
    function tileName(items, nameOf) {
        return items.length === 1 ? nameOf(items[0]) : t("journal.tileCount", "{{n}} files", { n: items.length })
    }
    function tilePressed(kind) {
        const items = kind === "score" ? scores : backings
        if (items.length === 0) { pick(kind); return }
        alert(kind === "score" ? t("journal.tileScore", "Score") : t("journal.tileBacking", "Backing track"), "", [
            { text: t("journal.tileAddAnother", "Add another"), onPress: () => sheet.pick(kind) },
            { text: t("journal.tileRemove", "Remove"), style: "destructive", onPress: () => sheet.removeTile(kind) },
            { text: t("common.cancel", "Cancel"), style: "cancel" }])
    }
    function pick(kind) { if (kind === "score") scorePicker.open(); else audioPicker.open() }
    function removeTile(kind) {
        if (kind === "score") { for (const s of scores) material.deleteFile(s.filePath); scores = [] }
        else { for (const b of backings) material.deleteFile(b.uri); backings = [] }
    }
    function scorePicked(result) {
        if (result.ok) { scores = scores.concat(result.scores); return }
        if (result.reason === "unsupported")
            alert(t("scores.title", "Scores"), result.closed ? t("scores.unsupportedNative", "This score format can't be opened here. Export it as PDF or MusicXML, then add that file.")
                                                            : t("scores.formatHelp", "Add a PDF, a picture, a Guitar Pro file (.gp, .gp3–.gp5, .gpx) or MusicXML (.musicxml, .xml, .mxl)."))
        else if (result.reason === "copyFailed")
            alert("Tarvello", result.message ? result.message : t("scores.importError", "Could not import that file."))
        else if (result.reason === "playlist")
            alert("Tarvello", t("journal.addSongIrealPlaylist", "This is a whole iReal playlist — import it from Scores, then attach the tune."))
    }
    function create() {
        const title = songTitle.trim()
        const id = app.journal.createSong(title, composer, targetTempo, scores, backings)
        if (id === "") return
        reset()
        created(id, title)
    }

    SongMaterial {
        id: material
        onBackingPicked: (result) => {
            if (result.ok) { sheet.backings = sheet.backings.concat([{ name: result.name, fileName: result.fileName, uri: result.uri }]); return }
            if (result.reason === "unsupported")
                sheet.alert("Tarvello", sheet.t("studio.daw.importUnsupported", "That audio format isn’t supported here. Use WAV, AIFF, MP3, M4A/AAC or ALAC — not OGG, Opus or FLAC."))
            else if (result.reason === "undecodable")
                sheet.alert("Tarvello", sheet.t("studio.daw.loadError", "Couldn't load this audio — the format may be unsupported."))
            else
                sheet.alert("Tarvello", sheet.t("studio.daw.importError", "Could not import that file."))
        }
    }
    PickFileDialog {
        id: scorePicker
        title: sheet.t("scores.add", "Add score")
        nameFilters: ["Scores (*.pdf *.png *.jpg *.jpeg *.webp *.gp *.gp3 *.gp4 *.gp5 *.gpx *.musicxml *.xml *.mxl)", "All files (*)"]
        onPicked: (files, file) => sheet.scorePicked(material.importScore(file))
    }
    PickFileDialog {
        id: audioPicker
        title: sheet.t("journal.addAudio", "Add audio files")
        nameFilters: mediaFilters
        onPicked: (files, file) => material.pickBacking(file)
    }

    component MaterialTile: Tappable {
        id: tile
        property string label
        property string name
        property bool filled: false
        implicitWidth: 160
        implicitHeight: 72
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.lg
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: tile.filled ? Theme.colors.good : Theme.colors.border
            Column {
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 2
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: tile.filled ? "check" : "plus"
                    size: Theme.iconSize.lg
                    color: tile.filled ? Theme.colors.good : Theme.colors.textDim
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                Text {
                    visible: tile.filled
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                    text: tile.name
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
    }

    AdaptiveSheet {
        visible: sheet.open
        title: sheet.t("journal.newSong", "New song")
        maxHeightPct: 88
        avoidKeyboard: true
        onClose: sheet.discard()

        Input {
            id: titleInput
            width: parent ? parent.width : 360
            placeholder: sheet.t("journal.songTitle", "Title")
            autoFocus: true
            onChangeText: (text) => sheet.songTitle = text
        }
        Input {
            id: composerInput
            width: parent ? parent.width : 360
            placeholder: sheet.t("journal.songComposer", "Composer")
            onChangeText: (text) => sheet.composer = text
        }
        Tappable {
            testId: "tap:target-tempo"
            accessibilityLabel: sheet.t("journal.targetTempo", "Target tempo")
            width: parent ? parent.width : 360
            implicitWidth: 360
            implicitHeight: 44
            onPress: sheet.keypadOpen = true
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.t("journal.targetTempo", "Target tempo")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.md
            }
            Text {
                objectName: "label:target-tempo"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2669 " + sheet.targetTempo
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.family: Theme.font.tnum
            }
        }
        Text {
            text: sheet.t("journal.materialNowOrLater", "Material \u2014 now or later")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
            font.weight: Font.DemiBold
        }
        Row {
            width: parent ? parent.width : 360
            spacing: 12
            MaterialTile {
                testId: "tap:add-score"
                accessibilityLabel: sheet.t("scores.add", "Add score")
                width: (parent.width - 12) / 2
                label: sheet.t("journal.tileScore", "Score")
                filled: sheet.scores.length > 0
                name: sheet.tileName(sheet.scores, (s) => s.title)
                onPress: sheet.tilePressed("score")
            }
            MaterialTile {
                testId: "tap:add-audio-files"
                accessibilityLabel: sheet.t("journal.addAudio", "Add audio files")
                width: (parent.width - 12) / 2
                label: sheet.t("journal.tileBacking", "Backing track")
                filled: sheet.backings.length > 0
                name: sheet.tileName(sheet.backings, (b) => b.name)
                onPress: sheet.tilePressed("backing")
            }
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            disabled: sheet.songTitle.trim() === ""
            label: sheet.t("journal.createAndOpen", "Create & open")
            onPress: sheet.create()
        }
        Text {
            width: parent ? parent.width : 360
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: sheet.t("journal.editableLater", "Everything can be changed later from the Files tab")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }

    NumPadModal {
        visible: sheet.keypadOpen
        title: sheet.t("journal.targetTempo", "Target tempo")
        initial: String(sheet.targetTempo)
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => { sheet.targetTempo = sheet.app.journal.typedTargetTempo(text, sheet.targetTempo); sheet.keypadOpen = false }
        onClose: sheet.keypadOpen = false
    }
}
