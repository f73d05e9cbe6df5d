// The body of a Guitar Pro or MusicXML score: its toolbar (close, title, add) and the engraved
// systems on paper. It reads the file through the app files; a file that does not read shows the
// reader's reason in place of the score. Playback is not built yet: the toolbar says so.
import QtQuick
import Tarvello.Kit
import Tarvello.Engraving
import Tarvello.Scores

Rectangle {
    id: view
    property QtObject app: null
    property string uri: ""
    property string scoreId: ""
    property string title: ""
    property string context: "score"
    property bool canClose: false
    property bool canImport: true
    // The engraving shown, for what builds on this body (playback, the cursor, printing).
    readonly property alias engraving: engraving
    readonly property alias source: source
    readonly property alias systems: systems
    // Items a host puts into the toolbar, before the add button.
    default property alias tools: extraTools.data
    signal backRequested()
    signal importRequested()

    objectName: "view:score-notation"
    color: Theme.colors.surface

    ScoreEngraving { id: engraving }
    ScoreNotationSource { id: source; uri: view.uri; engraving: engraving }

    Item {
        id: toolbar
        objectName: "view:score-notation-toolbar"
        width: parent.width
        height: 44
        Row {
            anchors.left: parent.left; anchors.leftMargin: Theme.spacing(1)
            anchors.right: trailing.left; anchors.rightMargin: Theme.spacing(1)
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacing(1)
            Tappable {
                visible: view.canClose
                testId: "tap:score-close"
                accessibilityLabel: "Close"
                width: 36; height: 36
                onPress: view.backRequested()
                Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.text }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (view.canClose ? 44 : 0)
                text: engraving.title !== "" ? engraving.title : view.title
                elide: Text.ElideRight
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right; anchors.rightMargin: Theme.spacing(1)
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacing(1)
            Text {
                objectName: "text:score-playback-not-built"
                visible: extraTools.children.length === 0 && view.width >= 420
                anchors.verticalCenter: parent.verticalCenter
                text: "Playback is not built yet"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Row { id: extraTools; spacing: Theme.spacing(1); anchors.verticalCenter: parent.verticalCenter }
            Tappable {
                visible: view.canImport
                testId: "tap:score-add"
                accessibilityLabel: "Add score"
                width: 36; height: 36
                onPress: view.importRequested()
                Icon { anchors.centerIn: parent; name: "plus"; size: 18; color: Theme.colors.text }
            }
        }
    }

    Rectangle {
        id: paper
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacing(1)
        radius: Theme.radius.md
        color: "#FBFBF6"
        clip: true
        EngravedScoreView {
            id: systems
            objectName: "view:score-systems"
            visible: source.status === "ok"
            engraving: engraving
            anchors.fill: parent
            anchors.leftMargin: 12; anchors.rightMargin: 12
            anchors.topMargin: 8
        }
        Column {
            visible: source.status === "error"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 420)
            spacing: 6
            Text {
                objectName: "text:score-unreadable"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Could not read this score."
                color: "#101014"
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: source.errorText
                color: "#55555e"
                font.pixelSize: Theme.font.size.sm
            }
        }
    }
}
