// A file dialog for picking files: the desktop's own where it has one, opening where the user last
// picked a file (or in their music folder). `mediaFilters` names the audio and video kinds a backing
// or a playlist track may be; "All files" lets any other be picked and answered in words.
// Callers take the answer from `picked`, never from `accepted`: Qt's drawn dialog emits that from
// inside the double click or key press of its own list and path field, and whatever the answer sets
// off (a new screen, the dialog's folder moving to the one just remembered) then ran under the item
// still handling that event. `picked` comes on the next turn of the loop, once the dialog is done.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit

FileDialog {
    id: dialog
    readonly property var mediaFilters: ["Audio and video (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.caf *.flac *.webm *.mp4 *.mov *.m4v *.3gp *.mts *.ts)", "All files (*)"]
    // The files accepted (one unless the mode is FileDialog.OpenFiles), and the first of them.
    signal picked(var files, url file)
    property var pending: null

    function handOn() {
        const files = pending
        pending = null
        if (!files || files.length === 0) return
        Kit.rememberFile(files[0])
        picked(files, files[0])
    }

    currentFolder: Kit.fileFolder
    onAccepted: {
        pending = Kit.acceptedFiles(dialog)
        Qt.callLater(handOn)
    }
}
