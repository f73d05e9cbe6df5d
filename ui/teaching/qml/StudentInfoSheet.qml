// A student's names, dates and how their lessons repeat.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var student: null
    property var slot: null
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    property string firstName: ""
    property string lastName: ""
    property string openingFirst: ""
    property string openingLast: ""
    property double birthDate: -1
    property double startedAt: -1
    property string kind: "fixed"
    signal close()
    function reset() {
        const s = student
        openingFirst = s ? (s.firstName || s.name || "") : ""
        openingLast = s ? (s.lastName || "") : ""
        firstName = openingFirst; lastName = openingLast
        firstInput.value = openingFirst; lastInput.value = openingLast
        birthDate = s && s.birthDate !== null && s.birthDate !== undefined ? s.birthDate : -1
        startedAt = s && s.startedAt !== null && s.startedAt !== undefined ? s.startedAt : -1
        kind = s ? s.scheduleKind || "fixed" : "fixed"
    }
    onOpenChanged: if (open) reset()

    AdaptiveSheet {
        visible: sheet.open
        title: "Student's info"
        maxHeightPct: 88
        avoidKeyboard: true
        onClose: sheet.close()
        Input { id: firstInput; width: parent ? parent.width : 380; placeholder: "First name"; onChangeText: (t) => sheet.firstName = t }
        Input { id: lastInput; width: parent ? parent.width : 380; placeholder: "Last name"; onChangeText: (t) => sheet.lastName = t }
        DateField {
            width: parent ? parent.width : 380; label: "Date of birth"; clearable: true; dateMs: sheet.birthDate
            maximumDate: sheet.actions ? sheet.actions.today() : -1
            onChange: (ms) => sheet.birthDate = ms
        }
        DateField {
            width: parent ? parent.width : 380; label: "Enrolled on"; clearable: true; dateMs: sheet.startedAt
            maximumDate: sheet.actions ? sheet.actions.today() : -1
            onChange: (ms) => sheet.startedAt = ms
        }
        SectionTitle { text: "Lessons" }
        Segmented {
            width: parent ? parent.width : 380
            options: [{ label: "Recurring", value: "fixed" }, { label: "Variable", value: "variable" }, { label: "Trial", value: "trial" }]
            value: sheet.kind
            onChange: (v) => sheet.kind = v
        }
        Text {
            visible: sheet.kind !== "fixed" && sheet.slot !== null
            width: parent ? parent.width : 380
            wrapMode: Text.WordWrap
            text: "Saving ends the recurring slot from today. Past lessons stay as they were taught."
            color: Theme.colors.accent
            font.pixelSize: Theme.font.size.xs
        }
        PrimaryButton {
            width: parent ? parent.width : 380
            filled: true
            label: "Save"
            disabled: sheet.firstName.trim() === "" && sheet.lastName.trim() === ""
            onPress: {
                sheet.actions.saveStudentInfo(sheet.student.id, {
                    firstName: sheet.firstName, lastName: sheet.lastName, openingFirst: sheet.openingFirst, openingLast: sheet.openingLast,
                    birthDate: sheet.birthDate, startedAt: sheet.startedAt, scheduleKind: sheet.kind, slotId: sheet.slot ? sheet.slot.id : "" })
                sheet.close()
            }
        }
    }
}
