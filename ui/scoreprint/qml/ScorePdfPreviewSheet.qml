// The PDF preview: the pages of a score or chart as they will be saved, on the paper chosen, then
// "Export" saves the PDF into the export folder and says where. `source` is what to print (a
// ScorePrintSource, a ChartPrintSource or a screen's own PrintSource).
//
//   ScorePdfPreviewSheet { visible: open; app: screen.app; scoreTitle: "Autumn Leaves"; source: printSource
//                          onClose: open = false }
import QtQuick
import Tarvello.Kit
import Tarvello.ScorePrint

AdaptiveSheet {
    id: sheet
    property QtObject app: null
    property string scoreTitle: ""
    property QtObject source: null
    property string fileName: ""
    readonly property alias previewStore: store
    objectName: "view:score-pdf-preview"
    title: "Export PDF"
    desktopWidth: 560
    maxHeightPct: 92

    function t(key, fallback, values) {
        let out = fallback
        for (const k in (values || {})) out = out.split("{{" + k + "}}").join(String(values[k]))
        return out
    }
    function alert(title, message) { if (app && app.alerts) app.alerts.alertFromQml(title, message, []) }
    function notice(outcome) {
        if (!outcome.ok) { alert("Tarvello", outcome.message || "Export failed."); return }
        if (!app || !app.toasts) return
        const n = { tone: outcome.tone, title: outcome.title, detail: outcome.detail }
        if (outcome.actionLabel && outcome.path) n.action = { label: outcome.actionLabel, onPress: () => store.reveal(outcome.path) }
        app.toasts.showFromQml(n)
    }

    ScorePdfPreviewStore {
        id: store
        source: sheet.source
        title: sheet.scoreTitle
        fileName: sheet.fileName
        active: sheet.visible
    }
    // The sheet closes first; the file is read and saved a moment later.
    Timer {
        id: saveLater
        interval: 500
        property string uri: ""
        property string name: ""
        onTriggered: sheet.notice(store.savePdf(uri, name))
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacing(1.5)
        Text {
            objectName: "text:score-pdf-title"
            width: parent.width
            text: sheet.scoreTitle
            elide: Text.ElideRight
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
            font.weight: Font.DemiBold
        }
        Item {
            width: parent.width
            height: paperRow.implicitHeight
            Row {
                id: paperRow
                spacing: Theme.spacing(1)
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Paper"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                Repeater {
                    model: store.paperOptions
                    delegate: Chip {
                        required property string modelData
                        objectName: "chip:score-pdf-paper-" + modelData
                        label: store.paperLabel(modelData)
                        selected: store.paper === modelData
                        onPress: store.paper = modelData
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacing(1)
                Spinner { visible: store.working; width: 14; height: 14; color: Theme.colors.textDim; running: visible; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "text:score-pdf-pages"
                    anchors.verticalCenter: parent.verticalCenter
                    text: store.working ? "Laying out…"
                          : store.pageCount > 0 ? (store.pageCount === 1 ? sheet.t("scores.pdfPages_one", "{{count}} page", { count: 1 })
                                                                         : sheet.t("scores.pdfPages_other", "{{count}} pages", { count: store.pageCount }))
                          : ""
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
        }
        Rectangle {
            id: stage
            objectName: "view:score-pdf-stage"
            width: parent.width
            height: sheet.desktop ? 460 : Math.max(300, (sheet.winH || 760) * 0.5)
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            clip: true
            // The score library's PDF view, loaded by name so this sheet does not need its module
            // until a PDF is there to show.
            Loader {
                objectName: "view:score-pdf-pages"
                anchors.fill: parent
                active: store.pdfUri !== ""
                source: "qrc:/tq/Tarvello/Scores/qml/PdfView.qml"
                onLoaded: item.uri = Qt.binding(() => store.pdfUri)
            }
            Text {
                objectName: "text:score-pdf-message"
                visible: store.pdfUri === "" && !store.working && store.message !== ""
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: store.message
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.md
            }
        }
        Row {
            anchors.right: parent.right
            spacing: Theme.spacing(1)
            PrimaryButton {
                objectName: "btn:score-pdf-cancel"
                label: "Cancel"
                onPress: sheet.close()
            }
            PrimaryButton {
                objectName: "btn:score-pdf-export"
                label: "Export"
                filled: true
                disabled: store.working || store.pdfUri === ""
                onPress: {
                    saveLater.uri = store.pdfUri
                    saveLater.name = store.pdfName()
                    sheet.close()
                    saveLater.restart()
                }
            }
        }
    }
}
