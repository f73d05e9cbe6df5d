// The pages of a PDF one under the other, drawn by the PDF reader at the view's width; `page` (from
// 1) scrolls to that page, `current` is the page at the top of the view. A file that cannot be read
// shows "This file is missing or could not be opened."
import QtQuick
import Tarvello.Kit
import Tarvello.Scores

Rectangle {
    id: view
    property string uri: ""
    property int page: 0
    property int request: 0
    readonly property int pageCount: doc.pageCount
    readonly property int current: list.count > 0 ? Math.max(1, list.indexAt(10, list.contentY + 10) + 1) : 0
    readonly property alias document: doc
    signal pages(int count)
    signal pageShown(int page)

    objectName: "view:pdf"
    color: Theme.colors.surface
    clip: true

    PdfDocument {
        id: doc
        uri: view.uri
        onLoaded: {
            if (pageCount > 0) view.pages(pageCount)
            showLater.restart()
        }
    }
    // Once the pages are laid out; a timer of the view's own goes with it.
    Timer { id: showLater; interval: 0; onTriggered: view.showRequested() }
    function showRequested() {
        const n = Math.round(view.page)
        if (n > 0 && n <= list.count) list.positionViewAtIndex(n - 1, ListView.Beginning)
    }
    onPageChanged: showRequested()
    onRequestChanged: showRequested()
    onCurrentChanged: if (current > 0) pageShown(current)

    ListView {
        id: list
        objectName: "view:pdf-pages"
        anchors.fill: parent
        visible: doc.status === "ok"
        model: doc.pageCount
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        readonly property real pageWidth: Math.max(40, width - 24)
        delegate: Item {
            required property int index
            width: list.width
            height: list.pageWidth * doc.pageAspect(index)
            PdfPage {
                objectName: "view:pdf-page-" + (index + 1)
                x: 12
                width: list.pageWidth
                height: parent.height
                document: doc
                page: index
            }
        }
    }
    Text {
        objectName: "text:pdf-missing"
        visible: doc.status === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "This file is missing or could not be opened."
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.md
    }
}
