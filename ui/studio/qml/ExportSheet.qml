// The export of what the studio plays: how much (the whole track or the loop), what (with the take,
// once a take lane is shown), the file name and the format; while it runs, its phase and progress.
// It cannot be dismissed while exporting.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: sheet
    property QtObject studio: null
    property bool withTake: false
    property bool loopOnly: false
    property bool nameEdited: false
    property bool naming: false
    property string format: studio ? studio.defaultExportFormat : "mp3"
    readonly property bool exporting: studio !== null && studio.exporting
    readonly property bool loopOffered: studio !== null && studio.loopEnabled && studio.loop.startSec != null
                                        && studio.loop.endSec != null && Math.abs(studio.loop.endSec - studio.loop.startSec) > 0.05
    readonly property bool takeOffered: studio !== null && studio.takeLaneShown
    objectName: "view:studio-export"
    title: takeOffered && withTake ? "Export the play-along" : "Export edited backing"
    desktopWidth: 420

    function reset() {
        withTake = takeOffered
        loopOnly = false
        nameEdited = false
        rename()
    }
    // A name the sheet writes is no edit of the user's.
    function rename() {
        if (nameEdited || !studio) return
        naming = true
        nameField.value = studio.defaultExportName(withTake && takeOffered, loopOnly && loopOffered)
        naming = false
    }
    onVisibleChanged: if (visible) reset()
    onWithTakeChanged: rename()
    onLoopOnlyChanged: rename()

    // Exporting: the phase, then the bar once the engine has said how far it is.
    Column {
        visible: sheet.exporting
        width: parent.width
        spacing: Theme.spacing(1)
        Text {
            objectName: "label:studio-export-phase"
            text: sheet.studio ? (sheet.studio.exportPhase === "render" ? "Rendering…"
                                  : sheet.studio.exportPhase === "encode" ? "Writing the file…" : "Reading the audio…") : ""
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Spinner {
            visible: sheet.studio !== null && !sheet.studio.exportProgressSeen
            width: 16; height: 16
            color: Theme.colors.primary
        }
        Row {
            visible: sheet.studio !== null && sheet.studio.exportProgressSeen
            width: parent.width
            spacing: Theme.spacing(1)
            readonly property int pct: sheet.studio ? Math.round(Math.max(0, Math.min(1, sheet.studio.exportFraction)) * 100) : 0
            Rectangle {
                width: parent.width - pctText.width - parent.spacing
                height: 6; radius: 3
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.colors.surfaceAlt
                Rectangle { height: parent.height; radius: 3; width: parent.width * parent.parent.pct / 100; color: Theme.colors.primary }
            }
            Text { id: pctText; text: parent.pct + "%"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        }
    }

    Column {
        visible: !sheet.exporting
        width: parent.width
        spacing: Theme.spacing(1.5)
        Column {
            visible: sheet.loopOffered
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "How much to export"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Segmented {
                objectName: "seg:studio-export-range"
                options: [{ label: "Full track", value: false }, { label: "Loop only", value: true }]
                value: sheet.loopOnly
                onChange: (v) => sheet.loopOnly = v
            }
        }
        Column {
            visible: sheet.takeOffered
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "What to export"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Segmented {
                objectName: "seg:studio-export-what"
                options: [{ label: "Backing + take", value: true }, { label: "Backing only", value: false }]
                value: sheet.withTake
                onChange: (v) => sheet.withTake = v
            }
        }
        Column {
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "File name"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Input {
                id: nameField
                objectName: "input:studio-export-name"
                width: parent.width
                placeholder: "File name"
                onChangeText: (t) => { if (!sheet.naming) sheet.nameEdited = true }
            }
        }
        Column {
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "Format"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Row {
                spacing: Theme.spacing(1)
                Repeater {
                    model: sheet.studio ? sheet.studio.exportFormats : []
                    delegate: Chip {
                        required property string modelData
                        objectName: "chip:studio-export-format-" + modelData
                        label: modelData === "mp3" ? "MP3" : modelData === "wav" ? "WAV" : modelData.toUpperCase()
                        selected: sheet.format === modelData
                        onPress: sheet.format = modelData
                    }
                }
            }
        }
        PrimaryButton {
            objectName: "btn:studio-export-run"
            label: "Export edited backing"
            filled: true
            onPress: sheet.studio.runExport(nameField.value, sheet.format, sheet.withTake && sheet.takeOffered, sheet.loopOnly && sheet.loopOffered)
        }
    }
}
