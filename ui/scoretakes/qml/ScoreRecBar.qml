// The bar shown while a take is active: a live dot, the source, the count-in or the time and bar,
// "Cancel" while the microphone comes up; below, the input meter and the route hint.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: bar
    property QtObject rec: null
    property string sourceLabel: ""
    readonly property bool shown: rec !== null && rec.active
    objectName: "view:score-rec-bar"
    visible: shown
    implicitHeight: column.implicitHeight + 12
    radius: Theme.radius.md
    color: Theme.colors.surfaceAlt
    border.width: Theme.hairline
    border.color: Theme.colors.border
    Column {
        id: column
        x: 10; y: 6
        width: parent.width - 20
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: bar.rec && bar.rec.state === "recording" ? Theme.colors.bad : Theme.colors.textDim
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: bar.sourceLabel
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Text {
                objectName: "text:score-rec-status"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - cancel.width
                text: bar.rec ? bar.rec.statusText : ""
                elide: Text.ElideRight
                color: Theme.colors.text
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
            }
            Tappable {
                id: cancel
                visible: bar.rec !== null && bar.rec.state === "preparing"
                width: visible ? cancelText.implicitWidth + 16 : 0
                height: 28
                testId: "tap:score-rec-cancel"
                accessibilityLabel: "Cancel"
                onPress: bar.rec.cancel()
                Text { id: cancelText; anchors.centerIn: parent; text: "Cancel"; color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm }
            }
        }
        ScoreRecMeter { level: bar.rec ? bar.rec.level : 0 }
        Text {
            objectName: "text:score-rec-route"
            width: parent.width
            wrapMode: Text.Wrap
            text: bar.rec ? bar.rec.routeHint : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
}
