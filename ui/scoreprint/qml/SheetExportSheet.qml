// The export of a notation score: as a PDF (the preview opens a moment after this card closes) or as
// audio (the score's own sound, with the takes recorded over it when chosen, after the count-in),
// saved into the export folder with a notice that says where. It cannot be dismissed while it works.
//
//   SheetExportSheet { visible: open; app: screen.app; scoreTitle: store.title; viewStore: store
//                      onPdfWanted: (name) => ...; onClose: open = false }
import QtQuick
import Tarvello.Kit
import Tarvello.ScorePrint

AdaptiveSheet {
    id: sheet
    property QtObject app: null
    property string scoreTitle: ""
    property QtObject viewStore: null   // renderAudio, renderProgress, renderFinished
    property int takeCount: 0
    property var takes: []               // {uri, gain, takeStartSec, originSec, durationSec}
    property real baseGain: 1
    property real countInBars: 0
    property real beatsPerBar: 4
    property real beatQ: 1
    property real bpm: 120
    property bool naming: false
    readonly property alias exportStore: store
    readonly property bool audio: store.format === "mp3"
    signal pdfWanted(string name)
    objectName: "view:sheet-export"
    title: "Export score"
    desktopWidth: 440

    function alert(title, message) { if (app && app.alerts) app.alerts.alertFromQml(title, message, []) }
    function notice(outcome) {
        if (!outcome.ok) { alert("Tarvello", outcome.message || "Export failed."); return }
        if (!app || !app.toasts) return
        const n = { tone: outcome.tone, title: outcome.title, detail: outcome.detail }
        if (outcome.actionLabel && outcome.path) n.action = { label: outcome.actionLabel, onPress: () => store.reveal(outcome.path) }
        app.toasts.showFromQml(n)
    }
    // The name follows the suggestion until the user types one.
    function suggest() {
        if (store.nameTouched) return
        naming = true
        nameField.value = store.suggestion()
        naming = false
    }
    function run() {
        const name = nameField.value.trim() !== "" ? nameField.value.trim() : sheet.scoreTitle
        if (!sheet.audio) { sheet.close(); sheet.pdfWanted(name); return }
        store.name = name
        store.exportAudio(sheet.viewStore, sheet.countInBars, sheet.beatsPerBar, sheet.beatQ, sheet.bpm,
                          store.withTakes ? sheet.takes : [], sheet.baseGain)
    }
    onVisibleChanged: if (visible) { store.reset(sheet.scoreTitle, sheet.takeCount); suggest() }

    SheetExportStore {
        id: store
        onFinished: (outcome) => { sheet.close(); sheet.notice(outcome) }
        onWithTakesChanged: sheet.suggest()
        onFormatChanged: sheet.suggest()
    }

    Column {
        visible: store.busy
        width: parent ? parent.width : 0
        spacing: Theme.spacing(1)
        readonly property int pct: Math.round(Math.max(0, Math.min(1, store.fraction)) * 100)
        Text {
            objectName: "text:sheet-export-phase"
            text: store.phase === "encode" ? "Writing the file…" : "Playing the score…"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Rectangle {
                width: parent.width - pctText.width - parent.spacing
                height: 6; radius: 3
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.colors.surfaceAlt
                Rectangle { height: parent.height; radius: 3; width: parent.width * parent.parent.parent.pct / 100; color: Theme.colors.primary }
            }
            Text { id: pctText; text: parent.parent.pct + "%"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        }
    }

    Column {
        visible: !store.busy
        width: parent ? parent.width : 0
        spacing: Theme.spacing(1.5)
        Column {
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "Format"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Row {
                spacing: Theme.spacing(1)
                Chip {
                    objectName: "chip:sheet-export-pdf"
                    label: "Sheet · .pdf"
                    selected: store.format === "pdf"
                    onPress: store.format = "pdf"
                }
                Chip {
                    objectName: "chip:sheet-export-mp3"
                    label: "Audio · .mp3"
                    selected: store.format === "mp3"
                    enabled: store.audioAvailable
                    opacity: store.audioAvailable ? 1 : 0.4
                    onPress: store.format = "mp3"
                }
            }
        }
        Column {
            visible: sheet.audio && sheet.takeCount > 0
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "What to export"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Segmented {
                objectName: "seg:sheet-export-what"
                // The segments share the sheet's width, so the longer label fits its own.
                width: parent.width
                options: [{ label: "Score + recordings", value: true }, { label: "Score only", value: false }]
                value: store.withTakes
                onChange: (v) => store.withTakes = v
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: store.withTakes ? "What you played, mixed over the band, aligned as it is on screen."
                                      : "The score alone — your recordings are left out."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
        Column {
            width: parent.width
            spacing: Theme.spacing(0.5)
            Text { text: "File name"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            Input {
                id: nameField
                objectName: "input:sheet-export-name"
                width: parent.width
                placeholder: "File name"
                onChangeText: (t) => { if (!sheet.naming) store.nameTouched = true }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: Theme.spacing(1)
            PrimaryButton {
                objectName: "btn:sheet-export-cancel"
                label: "Cancel"
                onPress: sheet.close()
            }
            PrimaryButton {
                objectName: "btn:sheet-export-run"
                label: "Export"
                filled: true
                onPress: sheet.run()
            }
        }
    }
}
