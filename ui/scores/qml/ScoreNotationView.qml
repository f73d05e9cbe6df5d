// The body of a Guitar Pro or MusicXML score: its toolbar (close, title, add) and the engraved
// systems on paper. It reads the file through the app files; a file that does not read shows the
// reader's reason in place of the score. Playback is not built yet: the toolbar says so.
import QtQuick
import Tarvello.Kit
import Tarvello.Engraving
import Tarvello.Scores
import Tarvello.ScorePrint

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
    // The page mode ("Fit page (A4)"): the score on an A4 sheet, two bars to a system.
    readonly property alias pageFit: pageFit
    readonly property bool pageMode: pageFit.active
    // A zoomed page wider than the view is moved sideways by a horizontal wheel or Shift + wheel.
    property real panX: 0
    readonly property real panRange: Math.max(0, pageFit.pageWidth + 12 - paper.width)
    function pan(dx) { panX = Math.max(-panRange, Math.min(0, panX + dx)) }
    onPanRangeChanged: pan(0)
    // Items a host puts into the toolbar, before the add button.
    default property alias tools: extraTools.data
    signal backRequested()
    signal importRequested()

    objectName: "view:score-notation"
    color: Theme.colors.surface

    ScoreEngraving { id: engraving }
    ScoreNotationSource { id: source; uri: view.uri; engraving: engraving }
    ScorePageFit {
        id: pageFit
        engraving: engraving
        onScrollToTopRequested: systems.contentY = -systems.topMargin
    }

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
        color: view.pageMode ? "#E3E3DC" : "#FBFBF6"
        clip: true
        onWidthChanged: pageFit.setViewport(width, height)
        onHeightChanged: pageFit.setViewport(width, height)
        Component.onCompleted: pageFit.setViewport(width, height)
        EngravedScoreView {
            id: systems
            objectName: "view:score-systems"
            visible: source.status === "ok"
            engraving: engraving
            // On the page the list is the sheet's content box; the sheet is drawn behind its systems.
            clip: !view.pageMode
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: view.pageMode ? 6 + pageFit.topMargin + 1 : 8
            anchors.bottomMargin: view.pageMode ? 6 + pageFit.topMargin + 1 : 0
            x: view.pageMode ? Math.max(6, (parent.width - pageFit.pageWidth) / 2) + view.panX + pageFit.sideMargin + 1 : 12
            width: view.pageMode ? pageFit.contentWidth : parent.width - 24
            // The sheet's shadow, 6 below and softened by two wider layers.
            Repeater {
                model: view.pageMode ? 3 : 0
                delegate: Rectangle {
                    required property int index
                    parent: systems.contentItem
                    z: -2
                    x: -pageFit.sideMargin - 1 - index * 3
                    y: -pageFit.topMargin - 1 + 6 - index * 3
                    width: pageFit.pageWidth + index * 6
                    height: Math.max(pageFit.pageHeight, systems.contentHeight + 2 * pageFit.topMargin + 2) + index * 6
                    radius: 2 + index * 3
                    color: Qt.rgba(0, 0, 0, 0.22 / (index + 2))
                }
            }
            Rectangle {
                objectName: "view:score-page-sheet"
                parent: systems.contentItem
                visible: view.pageMode
                z: -1
                x: -pageFit.sideMargin - 1
                y: -pageFit.topMargin - 1
                width: pageFit.pageWidth
                height: Math.max(pageFit.pageHeight, systems.contentHeight + 2 * pageFit.topMargin + 2)
                radius: 2
                color: "#FBFBF6"
                border.width: 1
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.38)
            }
        }
        WheelHandler {
            enabled: view.pageMode
            acceptedModifiers: Qt.ControlModifier
            target: null
            onWheel: (event) => pageFit.wheel(-event.angleDelta.y)
        }
        WheelHandler {
            parent: systems
            enabled: view.pageMode && view.panRange > 0
            orientation: Qt.Horizontal
            target: null
            onWheel: (event) => view.pan(event.angleDelta.x / 2)
        }
        WheelHandler {
            parent: systems
            enabled: view.pageMode && view.panRange > 0
            acceptedModifiers: Qt.ShiftModifier
            target: null
            onWheel: (event) => view.pan((event.angleDelta.y + event.angleDelta.x) / 2)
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
