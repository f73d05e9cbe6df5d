// A file dialog for picking files: the desktop's own where it has one, opening where the user last
// picked a file (or in their music folder). `mediaFilters` names the audio and video kinds a backing
// or a playlist track may be; "All files" lets any other be picked and answered in words.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit

FileDialog {
    id: dialog
    readonly property var mediaFilters: ["Audio and video (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.caf *.flac *.webm *.mp4 *.mov *.m4v *.3gp *.mts *.ts)", "All files (*)"]
    currentFolder: Kit.fileFolder
    onAccepted: Kit.rememberFile(fileMode === FileDialog.OpenFiles && selectedFiles.length > 0 ? selectedFiles[0] : selectedFile)
}
