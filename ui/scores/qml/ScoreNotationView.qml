// The body of a Guitar Pro or MusicXML score: its two toolbars (close and add of its own, slots for
// what its hosts add) and the engraved systems on paper. It reads the file through the app files; a
// file that does not read shows the reader's reason in place of the score. Without a playback host
// the toolbar says that playback is not built.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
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
    // What a host declares inside the body (its playback, its recording) and places into the slots.
    default property alias tools: hostItems.data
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

    // The bars above the score. The first wraps: close, the transport, the take's record button and
    // chip, the speed, a spacer, the page fit and the bars cluster; the second holds the mixer, the
    // instrument, the count-in, a spacer, the export and the add button; under them the strips of a
    // take (its bar, its error, the listening choice, the take list). What a host adds goes into a
    // slot by its place there.
    component Slot: Item {
        default property alias content: row.data
        readonly property alias row: row
        // An empty slot takes no room, and an occupied one keeps a gap after it.
        width: row.width > 0 ? row.width + Theme.spacing(1) : 0
        height: row.height > 0 ? row.height + 4 : 0
        Row { id: row; y: 2; spacing: Theme.spacing(1) }
    }
    readonly property Item transportSlot: transportBox.row
    readonly property Item recordSlot: recordBox.row
    readonly property Item speedSlot: speedBox.row
    readonly property Item layoutSlot: layoutBox.row
    readonly property Item mixSlot: mixBox.row
    readonly property Item countInSlot: countInBox.row
    readonly property Item exportSlot: exportBox.row
    readonly property alias stripSlot: stripSlot
    Item { id: hostItems; width: 0; height: 0 }

    Column {
        id: bars
        width: parent.width
        topPadding: Theme.spacing(1) / 2
        Flow {
            id: firstBar
            objectName: "view:score-notation-toolbar"
            Tour.anchor: "gpTopbar"
            Tour.anchorEnabled: true
            x: Theme.spacing(1)
            width: parent.width - Theme.spacing(1)
            spacing: 0
            Slot {
                Tappable {
                    visible: view.canClose
                    testId: "tap:score-close"
                    accessibilityLabel: "Close"
                    width: 36; height: 36
                    onPress: view.backRequested()
                    Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.text }
                }
            }
            Slot { id: transportBox }
            // Sized by the notice itself: its row kept the notice's width after a transport came into the
            // slot before it, which pushed the record button along until something laid the row out again.
            Slot {
                visible: transportBox.width === 0
                width: visible ? notBuilt.implicitWidth + Theme.spacing(1) : 0
                Text {
                    id: notBuilt
                    objectName: "text:score-playback-not-built"
                    height: 36
                    verticalAlignment: Text.AlignVCenter
                    text: "Playback is not built yet"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
            }
            Slot { id: recordBox }
            Slot { id: speedBox }
            // Fills the line when everything fits on it, so the page fit and the bars stand at its end.
            Item {
                id: firstSpacer
                readonly property real others: Array.from(firstBar.children).reduce((sum, c) => c === firstSpacer ? sum : sum + c.width, 0)
                width: others <= firstBar.width ? Math.max(0, firstBar.width - others - 1) : 0
                height: 1
            }
            Slot { id: layoutBox }
        }
        Flow {
            id: secondBar
            objectName: "view:score-notation-toolbar-2"
            x: Theme.spacing(1)
            width: parent.width - Theme.spacing(1)
            spacing: 0
            visible: mixBox.width + countInBox.width + exportBox.width + addBox.width > 0
            Slot { id: mixBox }
            Slot { id: countInBox }
            Item {
                readonly property real others: mixBox.width + countInBox.width + exportBox.width + addBox.width
                width: others <= secondBar.width ? Math.max(0, secondBar.width - others - 1) : 0
                height: 1
            }
            Slot { id: exportBox }
            Slot {
                id: addBox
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
        Column {
            id: stripSlot
            x: Theme.spacing(1)
            width: parent.width - 2 * Theme.spacing(1)
            spacing: 6
        }
    }

    Rectangle {
        id: paper
        anchors.top: bars.bottom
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
                text: "Could not render this score."
                color: "#101014"
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                text: source.errorText
                color: "#55555e"
                font.pixelSize: Theme.font.size.sm
            }
        }
    }
}
