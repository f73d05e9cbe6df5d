// A centred card to pick one row: a title, a subtitle, an optional action and rows {key, label,
// sub, icon, checked, onPress}. A row or the action closes the sheet first and runs on the next
// turn; the close button and the scrim close it.
import QtQuick
import Tarvello.Kit

TourSafeModal {
    id: sheet
    property string title: ""
    property string subtitle: ""
    property var action: null
    property var rows: []
    property string empty: ""
    signal close()
    onRequestClose: close()

    function choose(fn) {
        sheet.close()
        if (fn) Qt.callLater(fn)
    }

    Rectangle {
        objectName: "playlist-pick-scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea { anchors.fill: parent; onPressed: sheet.close() }
    }
    Rectangle {
        id: card
        objectName: "playlist-pick-sheet"
        width: Math.min(420, parent.width)
        height: Math.min(body.implicitHeight + 32, 560, parent.height - 80)
        anchors.centerIn: parent
        radius: Theme.radius.lg
        color: Theme.colors.surfaceAlt
        border.width: Theme.hairline
        border.color: Theme.hairGlass
        MouseArea { anchors.fill: parent }
        Column {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, 28)
                Text {
                    id: titleText
                    anchors { left: parent.left; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: sheet.title
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                Tappable {
                    id: closeButton
                    testId: "tap:playlist-sheet-close"
                    closesModal: true
                    accessibilityLabel: "Close"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    round: true; size: 28
                    onPress: sheet.close()
                    Icon { name: "close"; size: 14; color: Theme.colors.textDim }
                }
            }
            Text {
                width: parent.width
                visible: sheet.subtitle !== ""
                text: sheet.subtitle
                wrapMode: Text.Wrap
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Tappable {
                visible: sheet.action !== null
                testId: "tap:playlist-sheet-action"
                accessibilityLabel: sheet.action ? sheet.action.label : ""
                width: parent.width
                height: 36
                hitSlop: 0
                onPress: sheet.choose(sheet.action.onPress)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius.sm
                    color: "transparent"
                    border.width: Theme.hairline
                    border.color: Theme.colors.primaryDim
                    Text {
                        anchors.centerIn: parent
                        text: sheet.action ? sheet.action.label : ""
                        color: Theme.colors.primary
                        font.pixelSize: Theme.font.size.sm
                        font.weight: Font.DemiBold
                    }
                }
            }
            Text {
                visible: sheet.rows.length === 0
                width: parent.width
                text: sheet.empty
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                topPadding: 8
                bottomPadding: 8
            }
            ListView {
                id: list
                width: parent.width
                // The card's room (the layer's height, not the portal's) less the heading and action.
                height: Math.min(contentHeight, Math.max(0, Math.min(560, card.parent.height - 80) - 150))
                implicitHeight: contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.rows
                delegate: Tappable {
                    id: row
                    required property var modelData
                    required property int index
                    testId: "tap:playlist-pick-" + index
                    accessibilityLabel: modelData.label
                    width: list.width
                    height: 44
                    hitSlop: 0
                    onPress: sheet.choose(modelData.onPress)
                    Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: row.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent" }
                    Icon {
                        id: kindIcon
                        visible: !!row.modelData.icon
                        anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                        name: row.modelData.icon || "score"
                        size: 16
                        color: Theme.colors.textDim
                    }
                    Column {
                        anchors { left: kindIcon.right; leftMargin: 10; right: check.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        Text { width: parent.width; text: row.modelData.label; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                        Text {
                            width: parent.width
                            visible: !!row.modelData.sub
                            text: row.modelData.sub || ""
                            elide: Text.ElideRight
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                    Icon {
                        id: check
                        visible: !!row.modelData.checked
                        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        name: "check"
                        size: 14
                        color: Theme.colors.primary
                    }
                }
            }
        }
    }
}
