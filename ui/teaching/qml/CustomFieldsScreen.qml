// The teacher's own fields: student fields and lesson fields, each list in its order, with the
// field form to add and edit them.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-fields"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    property bool formOpen: false
    property string formScope: "lesson"
    property var formField: null
    color: Theme.colors.bg

    function openForm(scope, field) { formScope = scope; formField = field; formOpen = true }

    TeachingHook { id: studentFields; hook: "useCustomFields"; scope: "student" }
    TeachingHook { id: lessonFields; hook: "useCustomFields"; scope: "lesson" }

    component FieldList: Column {
        id: list
        property string heading: ""
        property string scope: ""
        property string addLabel: ""
        property string note: ""
        property var fields: []
        spacing: 8
        Text { text: list.heading; color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.weight: Font.DemiBold }
        Card {
            width: list.width
            Column {
                id: rows
                width: parent.width
                Text {
                    visible: list.fields.length === 0
                    x: 14
                    height: 48
                    verticalAlignment: Text.AlignVCenter
                    text: "No fields yet."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: list.fields
                    delegate: Item {
                        id: fieldRow
                        required property var modelData
                        required property int index
                        width: rows.width
                        height: 56
                        Tappable {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            accessibilityLabel: fieldRow.modelData.label
                            implicitWidth: Math.min(labelColumn.implicitWidth, fieldRow.width - 120)
                            implicitHeight: 48
                            onPress: screen.openForm(list.scope, fieldRow.modelData)
                            Column {
                                id: labelColumn
                                anchors.verticalCenter: parent.verticalCenter
                                Text { text: fieldRow.modelData.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                Text { text: "Rating"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                            }
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Tappable {
                                accessibilityLabel: "Move " + fieldRow.modelData.label + " up"
                                round: true; size: 40
                                onPress: screen.app.teachingActions.moveCustomField(fieldRow.modelData.id, -1)
                                Text { text: "\u2303"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg }
                            }
                            Tappable {
                                accessibilityLabel: "Move " + fieldRow.modelData.label + " down"
                                round: true; size: 40
                                onPress: screen.app.teachingActions.moveCustomField(fieldRow.modelData.id, 1)
                                Text { text: "\u2304"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg }
                            }
                        }
                        Rectangle { visible: fieldRow.index > 0; width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                    }
                }
                Tappable {
                    accessibilityLabel: list.addLabel
                    width: rows.width
                    implicitWidth: width
                    implicitHeight: 52
                    onPress: screen.openForm(list.scope, null)
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 18; color: Theme.colors.primary }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Add a field"; color: Theme.colors.primary; font.pixelSize: Theme.font.size.md }
                    }
                }
            }
        }
        Text { width: list.width; wrapMode: Text.WordWrap; text: list.note; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 28
            FieldList {
                objectName: "view:student-fields"
                width: parent.width
                heading: "Student fields"
                scope: "student"
                addLabel: "Add a student field"
                fields: studentFields.value || []
                note: "Shown on the student's own page \u2014 allergies, goals, a parent's number, anything you'd otherwise write on paper."
            }
            FieldList {
                objectName: "view:lesson-fields"
                width: parent.width
                heading: "Lesson fields"
                scope: "lesson"
                addLabel: "Add a lesson field"
                fields: lessonFields.value || []
                note: "Filled in at every lesson \u2014 a number or a rating becomes a chart on the student's page by itself."
            }
        }
    }

    FieldFormSheet {
        open: screen.formOpen
        app: screen.app
        scope: screen.formScope
        field: screen.formField
        onClose: screen.formOpen = false
    }
}
