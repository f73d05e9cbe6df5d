// The score panel beside the studio: the scores, most recently opened first, and the one chosen,
// shown in the score viewer's panel form; scores can be imported right here.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Scores

Item {
    id: panel
    property QtObject app: null
    property bool keys: false
    property int keysClaim: 0
    readonly property QtObject library: app && app.scores ? app.scores : null
    readonly property QtObject desk: app && app.desktopLayout ? app.desktopLayout : null
    readonly property var rows: model.value ? model.value.library : []
    readonly property string chosenId: desk ? desk.studioPanelScoreId : ""
    readonly property var shown: {
        for (const r of rows) if (r.id === chosenId) return r
        return null
    }
    property var playlistRequest: null
    // The playlists' request for a page of a PDF, when it names the shown score.
    readonly property QtObject playlists: app && app.playlists ? app.playlists : null
    readonly property var pdfAsked: playlists && playlists.store ? playlists.store.panelPdf : ({})
    readonly property bool askedHere: pdfAsked.scoreId !== undefined && pdfAsked.scoreId === chosenId

    objectName: "view:studio-score-panel"

    ScoreLibraryModel { id: model; sort: "recent" }

    function alert(title, message) { if (app && app.alerts) app.alerts.alertFromQml(title, message, []) }
    function show(id) { if (desk) desk.setStudioPanelScoreId(id || "") }
    function act(outcome) {
        if (!outcome) return
        if (outcome.action === "open") show(outcome.scoreId)
        else if (outcome.action === "alert") alert(outcome.title, outcome.message)
        else if (outcome.action === "playlist") playlistRequest = outcome.request
    }
    function importPicked(url) {
        if (!library) return
        const text = String(url)
        const path = text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text
        act(library.importAndHandle(path, path.slice(path.lastIndexOf("/") + 1), ""))
    }

    PickFileDialog {
        id: picker
        title: "Add score"
        nameFilters: ["Scores (*.pdf *.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff *.gp *.gpx *.gp7 *.gp5 *.gp4 *.gp3 *.gpif *.musicxml *.mxl *.xml *.html *.htm *.txt)", "All files (*)"]
        onPicked: (files, file) => panel.importPicked(file)
    }

    component AddButton: Tappable {
        testId: "tap:studio-score-add"
        accessibilityLabel: "Add score"
        round: true; size: 28
        onPress: picker.open()
        Icon { name: "plus"; size: 16; color: Theme.colors.text }
    }

    // The header of a shown score (its title: choosing another clears it; and the import), placed
    // by the viewer where its own close button would stand.
    Component {
        id: shownHead
        Item {
            id: head
            // From the title's own length, so that a host sizing the header by it makes no loop.
            implicitWidth: title.implicitWidth + Theme.spacing(0.5) + 14 + Theme.spacing(1) + add.width
            implicitHeight: 32
            Tappable {
                testId: "tap:studio-score-choose"
                accessibilityLabel: "Choose another score"
                anchors { left: parent.left; right: add.left; rightMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                height: 28
                onPress: panel.show("")
                Row {
                    height: 28
                    spacing: Theme.spacing(0.5)
                    Text {
                        id: title
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.shown ? panel.shown.title : ""
                        elide: Text.ElideRight
                        width: Math.max(0, Math.min(implicitWidth, head.width - add.width - 14 - Theme.spacing(1.5)))
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                        font.weight: Font.DemiBold
                    }
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "chevronDown"; size: 14; color: Theme.colors.textDim }
                }
            }
            AddButton { id: add; anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
        }
    }

    Loader {
        id: viewer
        anchors.fill: parent
        active: panel.shown !== null
        sourceComponent: Column {
            spacing: Theme.spacing(0.5)
            // The link of the studio's track, or the book page being edited.
            Loader {
                id: linkBar
                width: parent.width
                height: item ? item.implicitHeight : 0
                active: panel.playlists !== null
                Component.onCompleted: setSource("qrc:/tq/Tarvello/Playlists/qml/ScoreLinkBar.qml", { model: panel.playlists })
                onLoaded: {
                    item.scoreId = Qt.binding(() => panel.chosenId)
                    item.pageCount = Qt.binding(() => body.item ? body.item.pageCount : 0)
                }
            }
            // The score viewer's panel form.
            Loader {
                id: body
                width: parent.width
                height: viewer.height - (linkBar.height > 0 ? linkBar.height + 4 : 0)
                Component.onCompleted: setSource("qrc:/tq/Tarvello/Scores/qml/ScoreViewerBody.qml", {
                    app: panel.app, scoreId: panel.chosenId, embedded: true, noKeys: !panel.keys,
                    keysClaim: panel.keysClaim, panelCompact: true, panelHead: shownHead, context: "panel" })
                onLoaded: {
                    item.pdfPage = Qt.binding(() => panel.askedHere ? panel.pdfAsked.page : 0)
                    item.pdfRequest = Qt.binding(() => panel.askedHere ? panel.pdfAsked.n : 0)
                    item.scoreId = Qt.binding(() => panel.chosenId)
                    item.noKeys = Qt.binding(() => !panel.keys)
                    item.keysClaim = Qt.binding(() => panel.keysClaim)
                    item.backRequested.connect(() => panel.show(""))
                    item.openScore.connect((id) => panel.show(id))
                }
            }
        }
    }

    // No score yet.
    Column {
        objectName: "view:studio-score-empty"
        visible: panel.rows.length === 0
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(4), 320)
        spacing: Theme.spacing(1)
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No scores yet"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Import a PDF, Guitar Pro or chart right here."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton { anchors.horizontalCenter: parent.horizontalCenter; label: "Add score"; filled: true; onPress: picker.open() }
    }

    // Scores, none shown: the list to choose from.
    Column {
        objectName: "view:studio-score-list"
        visible: panel.rows.length > 0 && panel.shown === null
        anchors.fill: parent
        spacing: Theme.spacing(0.5)
        Item {
            width: parent.width
            height: 32
            Text {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: "Choose another score"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            AddButton { anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
        }
        ListView {
            width: parent.width
            height: parent.height - 36
            clip: true
            model: panel.rows
            boundsBehavior: Flickable.StopAtBounds
            delegate: Tappable {
                id: scoreRow
                required property var modelData
                testId: "tap:studio-score-" + modelData.id
                accessibilityLabel: modelData.title
                width: ListView.view.width
                height: 40
                onPress: panel.show(modelData.id)
                Item {
                    width: scoreRow.width; height: 40
                    Icon {
                        id: kindIcon
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        readonly property string kind: String(scoreRow.modelData.kind || "")
                        name: kind === "pdf" || kind === "image" ? "book" : kind === "ireal" ? "clef" : "score"
                        size: 18
                        color: Theme.colors.textDim
                    }
                    Text {
                        anchors { left: kindIcon.right; leftMargin: Theme.spacing(1); right: chevron.left; verticalCenter: parent.verticalCenter }
                        text: scoreRow.modelData.title
                        elide: Text.ElideRight
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                    }
                    Icon {
                        id: chevron
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        name: "chevronRight"; size: 14; color: Theme.colors.textDim
                    }
                    Rectangle {
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: Theme.hairline; color: Theme.colors.border
                    }
                }
            }
        }
    }

    IrealPlaylistPicker {
        app: panel.app
        request: panel.playlistRequest
        onPicked: (outcome) => { panel.playlistRequest = null; panel.act(outcome) }
        onClose: panel.playlistRequest = null
    }
}
