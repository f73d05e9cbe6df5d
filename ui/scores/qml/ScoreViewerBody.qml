// One score shown by its kind: the PDF pages, the picture, the engraved notation or the chord chart,
// with a top bar for PDFs and pictures (close, page label, fit, add). It stamps the score as opened,
// handles imports made from it like the library does and keeps the playlist picker. Escape closes.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Scores
import Tarvello.ChartView
import Tarvello.ScorePlayer
import Tarvello.ScoreTakes

Rectangle {
    id: body
    property QtObject app: null
    property bool desktopLayout: true
    property string scoreId: ""
    property bool embedded: false
    property bool noKeys: false
    property int keysClaim: 0
    property bool panelCompact: false
    // The panel's own header, shown in place of the close button and title (compact panel only).
    property Component panelHead: null
    readonly property bool headHere: panelCompact && panelHead !== null
    property string context: "score"
    property int pdfPage: 0
    // Raised by each request for `pdfPage`, so that asking for the same page again scrolls back to it.
    property int pdfRequest: 0
    property bool canClose: true
    readonly property QtObject library: app && app.scores ? app.scores : null
    readonly property var row: record.value
    readonly property string kind: row ? String(row.kind) : ""
    property int pageCount: 0
    property int page: 1
    property int remount: 0
    property var playlistRequest: null
    signal backRequested()
    signal openScore(string scoreId)

    objectName: "view:score-viewer"
    color: Theme.colors.surface
    focus: true

    ScoreRecordModel { id: record; scoreId: body.scoreId }

    property string stamped: ""
    function stamp() {
        if (!library || scoreId === "" || stamped === scoreId) return
        stamped = scoreId
        library.touchOpened(scoreId)
    }
    onScoreIdChanged: { pageCount = 0; page = 1; stamp() }
    Component.onCompleted: stamp()
    Component.onDestruction: if (embedded && library) library.release(body)
    onEmbeddedChanged: if (library) { if (embedded) library.hold(body); else library.release(body) }
    onLibraryChanged: if (library && embedded) library.hold(body)

    function alert(title, message) { if (app && app.alerts) app.alerts.alertFromQml(title, message, []) }
    function act(outcome) {
        if (!outcome) return
        if (outcome.action === "open") body.openScore(outcome.scoreId)
        else if (outcome.action === "alert") alert(outcome.title, outcome.message)
        else if (outcome.action === "playlist") body.playlistRequest = outcome.request
    }
    function importPicked(url) {
        if (!library) return
        const text = String(url)
        const path = text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text
        act(library.importAndHandle(path, path.slice(path.lastIndexOf("/") + 1), ""))
    }
    function startImport() { picker.open() }

    PickFileDialog {
        id: picker
        title: "Add score"
        nameFilters: ["Scores (*.pdf *.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff *.gp *.gpx *.gp7 *.gp5 *.gp4 *.gp3 *.gpif *.musicxml *.mxl *.xml *.html *.htm *.txt)", "All files (*)"]
        onPicked: (files, file) => body.importPicked(file)
    }

    // Space and T fall through to the window's keys (stop a take, else the metronome; tap tempo).
    Keys.onPressed: (e) => {
        if (body.noKeys || Overlays.keyboardClaimed) return
        if (e.key === Qt.Key_Escape && body.canClose) { body.backRequested(); e.accepted = true }
    }

    readonly property bool notation: kind === "guitarpro" || kind === "musicxml" || kind === "gp"
    readonly property bool ownBar: kind === "pdf" || kind === "image" || (row !== null && !notation && kind !== "ireal")
    Item {
        id: topBar
        objectName: "view:score-top-bar"
        visible: body.ownBar
        width: parent.width
        height: visible ? 44 : 0
        Tappable {
            id: closeButton
            visible: body.canClose && !body.headHere
            testId: "tap:score-close"
            accessibilityLabel: "Close"
            x: Theme.spacing(1)
            anchors.verticalCenter: parent.verticalCenter
            width: 36; height: 36
            onPress: body.backRequested()
            Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.text }
        }
        Loader {
            active: body.headHere
            sourceComponent: body.panelHead
            x: Theme.spacing(1)
            width: Math.max(0, tools.x - x - Theme.spacing(1))
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: !body.headHere
            anchors.left: closeButton.visible ? closeButton.right : parent.left
            anchors.leftMargin: Theme.spacing(1)
            anchors.right: tools.left
            anchors.verticalCenter: parent.verticalCenter
            text: body.row ? body.row.title : ""
            elide: Text.ElideRight
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
            font.weight: Font.DemiBold
        }
        Row {
            id: tools
            anchors.right: parent.right; anchors.rightMargin: Theme.spacing(1)
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacing(1)
            Text {
                objectName: "text:pdf-page-label"
                visible: body.kind === "pdf" && (body.pageCount > 0 || body.pdfPage > 0)
                anchors.verticalCenter: parent.verticalCenter
                text: body.pageCount > 0 ? body.page + " / " + body.pageCount : "p. " + body.pdfPage
                color: Theme.colors.textDim
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
            Tappable {
                visible: body.kind === "pdf" || body.kind === "image"
                testId: "tap:score-fit"
                accessibilityLabel: "Fit"
                width: fitText.implicitWidth + 20; height: 32
                onPress: { body.page = 1; body.remount += 1 }
                Rectangle { anchors.fill: parent; radius: Theme.radius.pill; color: "transparent"; border.color: Theme.colors.border }
                Text { id: fitText; anchors.centerIn: parent; text: "Fit"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            }
            // The panel's header carries its own add button.
            Tappable {
                visible: !body.headHere
                testId: "tap:score-add"
                accessibilityLabel: "Add score"
                width: 36; height: 36
                onPress: body.startImport()
                Icon { anchors.centerIn: parent; name: "plus"; size: 18; color: Theme.colors.text }
            }
        }
    }

    // Notation draws its own toolbars, so the panel's header stands above it.
    Loader {
        id: notationHead
        anchors.top: topBar.bottom
        width: parent.width
        active: body.headHere && body.notation
        height: active ? 34 : 0
        sourceComponent: body.panelHead
    }
    Loader {
        id: viewer
        // The body's focus reaches the chart's and the notation's own keys.
        focus: true
        anchors.top: notationHead.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        readonly property string key: body.kind + ":" + body.remount + ":" + (body.row ? body.row.filePath : "")
        onKeyChanged: { active = false; active = body.row !== null }
        active: body.row !== null
        sourceComponent: body.kind === "pdf" ? pdfBody
                         : body.kind === "image" ? imageBody
                         : body.notation ? notationBody
                         : body.kind === "ireal" ? chartBody
                         : otherBody
    }

    Component {
        id: pdfBody
        PdfView {
            uri: body.row && body.kind === "pdf" ? body.row.filePath : ""
            page: body.pdfPage
            request: body.pdfRequest
            onPages: (count) => body.pageCount = count
            onPageShown: (n) => body.page = n
        }
    }
    Component {
        id: imageBody
        ZoomableImage { uri: body.row && body.kind === "image" ? body.row.filePath : "" }
    }
    Component {
        id: notationBody
        ScoreNotationView {
            id: notationBody
            app: body.app
            uri: body.row ? body.row.filePath : ""
            scoreId: body.scoreId
            title: body.row ? body.row.title : ""
            context: body.context
            canClose: body.canClose
            canImport: !body.panelCompact
            onBackRequested: body.backRequested()
            onImportRequested: body.startImport()
            ScorePlayback { id: notationPlayback; body: notationBody }
            ScoreSheetRecording { body: notationBody; playback: notationPlayback }
        }
    }
    Component {
        id: chartBody
        IrealChartView {
            app: body.app
            desktopLayout: body.desktopLayout
            uri: body.row ? body.row.filePath : ""
            scoreId: body.scoreId
            panelCompact: body.panelCompact
            panelHead: body.panelHead
            context: body.context
            canClose: body.canClose
            onBackRequested: body.backRequested()
            canAdd: !body.panelCompact
            onAddRequested: body.startImport()
            canFork: true
            // An imported chart edited as a copy: the copy opens here in the editor.
            onEditForkRequested: if (body.library && body.row) body.act(body.library.editedCopy(body.row))
        }
    }
    Component {
        id: otherBody
        Item {
            Card {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                Text { text: "Scores"; color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.weight: Font.DemiBold }
                Text {
                    objectName: "text:score-format-coming"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "This format will render in a coming update."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
        }
    }

    IrealPlaylistPicker {
        app: body.app
        request: body.playlistRequest
        onPicked: (outcome) => { body.playlistRequest = null; body.act(outcome) }
        onClose: body.playlistRequest = null
    }
    ScoreTakeSavedCard { app: body.app }
}
