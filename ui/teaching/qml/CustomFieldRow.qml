// One field of a student or a lesson: its label (a button that edits the field when `editable`)
// and a rating of five dots; tapping dot k stores k, or clears the rating when it already is k.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: row
    property QtObject app: null
    property var field: null
    property var valueRow: null
    property string studentId: ""
    property string lessonEventId: ""
    property bool editable: false
    readonly property int rating: valueRow && valueRow.valueNum !== null && valueRow.valueNum !== undefined ? Math.round(valueRow.valueNum) : 0
    signal edit()
    implicitHeight: 48

    Tappable {
        anchors.verticalCenter: parent.verticalCenter
        accessibilityLabel: row.editable ? "Edit " + (row.field ? row.field.label : "") : (row.field ? row.field.label : "")
        enabled: row.editable
        implicitWidth: label.implicitWidth
        implicitHeight: 40
        onPress: row.edit()
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.width - 190)
            elide: Text.ElideRight
            text: row.field ? row.field.label : ""
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Repeater {
            model: 5
            delegate: Tappable {
                required property int index
                readonly property int k: index + 1
                accessibilityLabel: k + " of 5"
                testId: "tap:rate-" + (row.field ? row.field.id : "") + "-" + k
                round: true
                size: 30
                onPress: if (row.app && row.app.teachingActions)
                             row.app.teachingActions.tapRating(row.field.id, row.studentId, row.lessonEventId, k, row.rating)
                Rectangle {
                    width: 16; height: 16; radius: 8
                    border.width: 1.5
                    border.color: k <= row.rating ? Theme.colors.primary : Theme.colors.textDim
                    color: k <= row.rating ? Theme.colors.primary : "transparent"
                }
            }
        }
    }
}
