// New homework for next lesson, or a review of an earlier assignment with an update.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property string studentId: ""
    property string lessonEventId: ""
    property double dueAt: 0
    property string dueLabel: ""
    property var tasks: []
    property string mode: "new"
    property string title: ""
    property string description: ""
    property string reviewOfId: ""
    property string update: ""
    readonly property var reviewable: tasks.slice(0, 12)
    readonly property bool canAdd: mode === "new" ? title.trim() !== "" : reviewOfId !== ""
    signal close()

    function reset() {
        mode = "new"; title = ""; description = ""; reviewOfId = ""; update = ""
        titleInput.value = ""; descriptionInput.value = ""; updateInput.value = ""
    }
    function taskById(id) {
        for (const t of tasks) if (t.id === id) return t
        return null
    }
    function add() {
        if (!canAdd || !app || !app.teachingActions) return
        const reviewed = mode === "review" ? taskById(reviewOfId) : null
        app.teachingActions.addAssignment(studentId, lessonEventId, reviewed ? reviewed.title : title, reviewed ? update : description, dueAt,
                                          reviewed ? reviewed.id : "")
        reset()
        close()
    }
    function taskState(t) { return t.done === 1 ? "done" : t.archivedAt ? "archived" : "open" }

    AdaptiveSheet {
        visible: sheet.open
        title: "Assignment"
        maxHeightPct: 86
        avoidKeyboard: true
        onClose: { sheet.reset(); sheet.close() }

        Text {
            text: "DUE " + sheet.dueLabel.toUpperCase()
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
            font.weight: Font.DemiBold
        }
        Segmented {
            width: parent ? parent.width : 360
            options: [{ label: "New", value: "new" }, { label: "Review", value: "review" }]
            value: sheet.mode
            onChange: (v) => sheet.mode = v
        }
        Column {
            visible: sheet.mode === "new"
            width: parent ? parent.width : 360
            spacing: 8
            Text { text: "TITLE"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Input { id: titleInput; objectName: "input:assignment-title"; width: parent.width; onChangeText: (t) => sheet.title = t }
            Text { text: "DESCRIPTION"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Input { id: descriptionInput; objectName: "input:assignment-description"; width: parent.width; multiline: true; onChangeText: (t) => sheet.description = t }
        }
        Column {
            visible: sheet.mode === "review"
            width: parent ? parent.width : 360
            spacing: 8
            Text { text: "PREVIOUS ASSIGNMENT"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Text {
                visible: sheet.reviewable.length === 0
                text: "Nothing assigned yet \u2014 reviews come later."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            Repeater {
                model: sheet.reviewable
                delegate: Tappable {
                    id: task
                    required property var modelData
                    required property int index
                    testId: "tap:review-" + index
                    accessibilityLabel: modelData.title
                    width: parent.width
                    implicitWidth: width
                    implicitHeight: 44
                    onPress: sheet.reviewOfId = modelData.id
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 30
                        Text { width: parent.width; elide: Text.ElideRight; text: task.modelData.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                        Text {
                            text: sheet.taskState(task.modelData)
                                  + (task.modelData.rangeEnd ? " \u00B7 due " + TeachingRules.fmtDay(task.modelData.rangeEnd) : "")
                                  + (task.modelData.targetBpm ? " \u00B7 \u2669 " + task.modelData.targetBpm : "")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: sheet.reviewOfId === task.modelData.id
                        text: "\u2713"
                        color: Theme.colors.primary
                        font.pixelSize: Theme.font.size.lg
                    }
                }
            }
            Text { text: "UPDATE FOR NEXT LESSON"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Input { id: updateInput; width: parent.width; multiline: true; onChangeText: (t) => sheet.update = t }
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            label: sheet.mode === "new" ? "Add assignment" : "Add review"
            disabled: !sheet.canAdd
            onPress: sheet.add()
        }
    }
}
