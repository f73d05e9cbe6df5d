// The bar over the score panel's open score: the book page of the row being edited, or the link of
// the studio's track (its page of the open PDF, the TAB / PDF switch, or the way to the linked
// score). Nothing shows without one.
import QtQuick
import Tarvello.Kit

Item {
    id: bar
    // The column's model (`app.playlists`), the panel's open score and its page count (0: unknown).
    property QtObject model: null
    property string scoreId: ""
    property int pageCount: 0
    readonly property var info: model && scoreId !== "" ? (model.linkBarRevision, model.linkBar(scoreId)) : ({ mode: "none" })
    readonly property bool shown: info.mode !== "none"
    readonly property QtObject store: model ? model.store : null

    objectName: "view:score-link-bar"
    visible: shown
    implicitHeight: shown ? 36 : 0

    function showPage(page) { if (store) store.showPdfPage(scoreId, page) }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.sm
        color: Theme.colors.surfaceAlt
        border.width: Theme.hairline
        border.color: bar.info.mode === "book" ? Theme.colors.primaryDim : Theme.colors.border
    }
    Row {
        id: tools
        anchors { right: parent.right; rightMargin: Theme.spacing(0.5); verticalCenter: parent.verticalCenter }
        spacing: Theme.spacing(0.5)
        // Left of the stepper: appearing or going, it moves nothing that the pointer may be on.
        Chip {
            objectName: "chip:link-bar-use"
            visible: bar.info.useLabel !== undefined && bar.info.useLabel !== ""
            anchors.verticalCenter: parent.verticalCenter
            label: bar.info.useLabel || ""
            selected: true
            onPress: if (bar.model) bar.model.useLinkBarPage(bar.scoreId)
        }
        // The page stepper.
        Row {
            visible: bar.info.stepper === true
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Tappable {
                testId: "tap:link-bar-previous-page"
                accessibilityLabel: "Previous page"
                disabled: bar.info.page <= 1
                round: true; size: 28
                onPress: bar.showPage(bar.info.page - 1)
                Icon { name: "chevronLeft"; size: 14; color: Theme.colors.text }
            }
            Text {
                objectName: "text:link-bar-page"
                anchors.verticalCenter: parent.verticalCenter
                // Room for four digits, so that the arrows stay where they are.
                width: Math.max(implicitWidth, 48)
                horizontalAlignment: Text.AlignHCenter
                text: "p." + bar.info.page
                color: Theme.colors.text
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
            Tappable {
                testId: "tap:link-bar-next-page"
                accessibilityLabel: "Next page"
                disabled: bar.pageCount > 0 && bar.info.page >= bar.pageCount
                round: true; size: 28
                onPress: bar.showPage(bar.info.page + 1)
                Icon { name: "chevronRight"; size: 14; color: Theme.colors.text }
            }
        }
        // The two links of a track: which one the panel shows.
        Row {
            visible: bar.info.tabPdfSwitch === true
            anchors.verticalCenter: parent.verticalCenter
            Chip {
                objectName: "chip:link-bar-tab"
                Accessible.name: "Show the TAB"
                label: "TAB"
                selected: bar.info.tabOpen === true
                onPress: if (bar.model) bar.model.chooseLinkView("tab")
            }
            Chip {
                objectName: "chip:link-bar-pdf"
                Accessible.name: "Show the PDF at page " + bar.info.linkPage
                label: "PDF p." + bar.info.linkPage
                selected: bar.info.pdfOpen === true
                onPress: if (bar.model) bar.model.chooseLinkView("pdf")
            }
        }
        Chip {
            objectName: "chip:link-bar-open"
            visible: bar.info.openIt === true
            Accessible.name: "Open the linked score"
            anchors.verticalCenter: parent.verticalCenter
            label: "Open it"
            onPress: if (bar.model) bar.model.openLinked()
        }
    }
    Text {
        objectName: "text:link-bar"
        anchors { left: parent.left; leftMargin: Theme.spacing(1); right: tools.left; rightMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
        text: bar.info.text || ""
        elide: Text.ElideRight
        color: bar.info.mode === "book" ? Theme.colors.primary : Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
    }
}
