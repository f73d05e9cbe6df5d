// Adds or edits a custom field: a rating of the student or of every lesson.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property string scope: "lesson"
    property var field: null
    property string chosenScope: scope
    property string label: ""
    property bool askOnCreate: false
    property bool showInRow: false
    property bool chart: false
    readonly property bool isNew: !field
    readonly property var suggestions: chosenScope === "lesson" ? ["Preparation", "Behaviour", "Technique", "Sight-reading"] : []
    signal close()

    onOpenChanged: if (open) {
        chosenScope = field ? field.scope : scope
        label = field ? field.label : ""
        askOnCreate = field ? field.askOnCreate === 1 : false
        showInRow = field ? field.showInRow === 1 : false
        chart = field ? field.chart === 1 : false
        labelInput.value = label
    }
    function save() {
        if (!app || !app.teachingActions) return
        if (app.teachingActions.saveCustomField(field ? field.id : "", chosenScope, label, showInRow, askOnCreate, chart)) close()
    }

    AdaptiveSheet {
        visible: sheet.open
        title: !sheet.isNew ? "Edit field" : sheet.chosenScope === "student" ? "Add a student field" : "Add a lesson field"
        maxHeightPct: 88
        avoidKeyboard: true
        onClose: sheet.close()

        Segmented {
            visible: sheet.isNew
            width: parent ? parent.width : 360
            options: [{ label: "Lesson", value: "lesson" }, { label: "Student", value: "student" }]
            value: sheet.chosenScope
            onChange: (v) => sheet.chosenScope = v
        }
        Column {
            visible: sheet.isNew && sheet.suggestions.length > 0
            width: parent ? parent.width : 360
            spacing: 8
            Text { text: "SUGGESTED"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.suggestions
                    delegate: Chip {
                        required property string modelData
                        label: modelData
                        selected: sheet.label === modelData
                        onPress: { sheet.label = modelData; labelInput.value = modelData; sheet.chart = true }
                    }
                }
            }
        }
        Text { text: "LABEL"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
        Input {
            id: labelInput
            objectName: "input:field-label"
            width: parent ? parent.width : 360
            placeholder: "e.g. Method book"
            autoFocus: sheet.isNew
            onChangeText: (t) => sheet.label = t
        }
        component SwitchRow: Item {
            id: switchRow
            property string text: ""
            property bool on: false
            signal toggled(bool value)
            width: parent ? parent.width : 360
            height: 44
            Text { anchors.verticalCenter: parent.verticalCenter; width: parent.width - 70; wrapMode: Text.WordWrap; text: switchRow.text; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
            Toggle {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: switchRow.text
                value: switchRow.on
                onValueChange: (v) => switchRow.toggled(v)
            }
        }
        SwitchRow {
            visible: sheet.chosenScope === "student"
            text: "Ask when adding a student"
            on: sheet.askOnCreate
            onToggled: (v) => sheet.askOnCreate = v
        }
        SwitchRow {
            visible: sheet.chosenScope === "student"
            text: "Show on the roster row"
            on: sheet.showInRow
            onToggled: (v) => sheet.showInRow = v
        }
        SwitchRow {
            visible: sheet.chosenScope === "lesson"
            text: "Chart it on the student's page"
            on: sheet.chart
            onToggled: (v) => sheet.chart = v
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            label: "Save"
            disabled: sheet.label.trim() === ""
            onPress: sheet.save()
        }
        PrimaryButton {
            visible: !sheet.isNew
            width: parent ? parent.width : 360
            label: "Archive this field"
            onPress: { sheet.app.teachingActions.archiveCustomField(sheet.field.id); sheet.close() }
        }
    }
}
