// "Export chart": the chart as an iReal page (.html), on paper (.pdf, through the print preview) or
// as audio of the band (.mp3) for 1 to 12 choruses, with a file name that follows the suggestion
// until it is typed in. While an export runs it shows the phase and progress and cannot be closed.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: sheet
    property QtObject app: null
    property QtObject store: null
    readonly property QtObject exporter: app && app.chartExport ? app.chartExport : null
    readonly property bool busy: exporter !== null && exporter.busy
    property bool audioPossible: false
    property string format: "html"
    property int choruses: 1
    property bool nameTyped: false
    // With takes over the chart the audio may mix them in; the choice stays while the view lives.
    property bool hasTakes: false
    property bool withTakes: true
    // The print preview that takes the chart on paper; without one the sheet offers no PDF.
    property bool pdfAvailable: false
    signal pdfWanted(string name)

    title: "Export chart"
    desktopWidth: 400
    escapeCloses: !busy

    function suggestion() { return exporter ? exporter.suggestName(store, format, choruses) : "chart" }
    onVisibleChanged: if (visible && exporter) {
        const s = exporter.openState(store)
        audioPossible = s.audioPossible
        format = s.format
        choruses = s.choruses
        hasTakes = s.hasTakes === true
        nameTyped = false
        nameField.text = suggestion()
    }
    onFormatChanged: if (!nameTyped) nameField.text = suggestion()
    onChorusesChanged: if (!nameTyped) nameField.text = suggestion()

    Connections {
        target: sheet.exporter
        function onFinished(ok, message) {
            if (!sheet.visible) return
            sheet.close()
            if (!ok && sheet.app && sheet.app.alerts) sheet.app.alerts.alertFromQml("Tarvello", message, [])
        }
        function onToast(t) {
            if (!sheet.app || !sheet.app.toasts || !t) return
            const notice = { tone: t.tone, title: t.title, detail: t.detail }
            if (t.actionLabel && t.path) notice.action = { label: t.actionLabel, onPress: () => sheet.exporter.reveal(t.path) }
            sheet.app.toasts.showFromQml(notice)
        }
    }

    Column {
        width: 360
        spacing: 10
        Text { text: "Format"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
        Flow {
            width: parent.width
            spacing: 6
            Chip { label: "iReal · .html"; selected: sheet.format === "html"; onPress: if (!sheet.busy) sheet.format = "html" }
            Chip {
                label: "Sheet · .pdf"
                selected: sheet.format === "pdf"
                readonly property bool offered: sheet.pdfAvailable && sheet.store !== null && sheet.store.barCount > 0
                opacity: offered ? 1 : 0.4
                onPress: if (!sheet.busy && offered) sheet.format = "pdf"
            }
            Chip {
                label: "Audio · .mp3"
                selected: sheet.format === "mp3"
                opacity: sheet.audioPossible ? 1 : 0.4
                onPress: if (!sheet.busy && sheet.audioPossible) sheet.format = "mp3"
            }
        }
        Text {
            objectName: "label:chart-export-hint"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            text: sheet.format === "html" ? "The chart itself, in iReal Pro’s own format — open it in iReal."
                : sheet.format === "pdf" ? "The chart on paper — you see the pages before it leaves."
                : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            visible: !sheet.audioPossible
            text: "Pick a Style first: the piano-only chart has no band to render."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            visible: sheet.format === "mp3"
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Choruses"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            Chip { label: "−"; onPress: if (!sheet.busy) sheet.choruses = Math.max(1, sheet.choruses - 1) }
            Text {
                objectName: "label:chart-export-choruses"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.choruses
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.family: Theme.font.tnum
            }
            Chip { label: "+"; onPress: if (!sheet.busy) sheet.choruses = Math.min(12, sheet.choruses + 1) }
        }
        Text {
            visible: sheet.format === "mp3" && sheet.hasTakes
            text: "What to export"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
            font.weight: Font.DemiBold
        }
        Flow {
            objectName: "view:chart-export-what"
            visible: sheet.format === "mp3" && sheet.hasTakes
            width: parent.width
            spacing: 6
            Chip { label: "Band + recordings"; selected: sheet.withTakes; onPress: if (!sheet.busy) sheet.withTakes = true }
            Chip { label: "Band only"; selected: !sheet.withTakes; onPress: if (!sheet.busy) sheet.withTakes = false }
        }
        Text {
            objectName: "label:chart-export-what-hint"
            visible: sheet.format === "mp3" && sheet.hasTakes
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.withTakes ? "What you played, mixed over the band, aligned as it is on screen."
                : "The backing track alone — your recordings are left out."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text { text: "File name"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
        Rectangle {
            width: parent.width
            height: 40
            radius: Theme.radius.sm
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: nameField.activeFocus ? Theme.colors.primary : Theme.colors.border
            TextInput {
                id: nameField
                objectName: "input:chart-export-name"
                anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                verticalAlignment: TextInput.AlignVCenter
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                clip: true
                readOnly: sheet.busy
                onTextEdited: sheet.nameTyped = true
            }
        }
        // While the export runs: the phase, and the percentage once the engine reports one.
        Row {
            visible: sheet.busy
            spacing: 8
            Spinner { visible: !sheet.exporter || !sheet.exporter.progressSeen; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "label:chart-export-phase"
                anchors.verticalCenter: parent.verticalCenter
                text: !sheet.exporter ? "" : sheet.exporter.phase === "decode" ? "Getting the sounds ready…"
                    : sheet.exporter.phase === "encode" ? "Writing the file…" : "Playing the band…"
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
            }
            Text {
                visible: sheet.exporter && sheet.exporter.progressSeen
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.exporter ? Math.round(sheet.exporter.fraction * 100) + "%" : ""
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                font.family: Theme.font.tnum
            }
        }
        Rectangle {
            visible: sheet.busy && sheet.exporter && sheet.exporter.progressSeen
            width: parent.width
            height: 4
            radius: 2
            color: Theme.colors.border
            Rectangle { width: parent.width * (sheet.exporter ? sheet.exporter.fraction : 0); height: parent.height; radius: 2; color: Theme.colors.primary }
        }
        Row {
            spacing: 8
            PrimaryButton { label: "Cancel"; disabled: sheet.busy; onPress: sheet.close() }
            PrimaryButton {
                label: "Export"
                filled: true
                busy: sheet.busy
                onPress: {
                    if (sheet.busy || !sheet.exporter) return
                    const name = nameField.text.trim()
                    if (sheet.format === "pdf") { sheet.close(); sheet.pdfWanted(name); return }
                    sheet.exporter.runExport(sheet.store, sheet.format, name, sheet.choruses, sheet.hasTakes && sheet.withTakes)
                }
            }
        }
    }
}
