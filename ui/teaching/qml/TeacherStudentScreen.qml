// A student's page: the next lesson and the weekly slot, homework, trends of the teacher's numeric
// lesson fields, billing, and the last lessons; its options move the slot, edit the details, stop
// the lessons or delete the student.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-student"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property string studentId: params && params.studentId ? params.studentId : ""
    readonly property double today: actions ? actions.today() : 0
    readonly property var student: studentHook.value
    readonly property bool loaded: studentHook.value !== undefined
    readonly property var weekdayNames: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
    readonly property var slot: (slotsHook.value || []).find((t) => t.studentId === studentId && (t.activeUntil === null || t.activeUntil === undefined)) || null
    readonly property var placeOf: student && student.placeId ? (placesHook.value || []).find((p) => p.id === student.placeId) || null : null
    readonly property var next: TeachingRules.nextOccurrence(occurrencesHook.value || [], studentId)
    readonly property var events: eventsHook.value || []
    readonly property string kind: student ? student.scheduleKind || "fixed" : "fixed"
    property bool optionsOpen: false
    // Held: its minutes; still ahead (a booked make-up): its time; else it didn't happen.
    function lessonState(e) {
        if (e.status === "done") return heldMinutes(e) + " min"
        const endMs = e.date + (e.startMinutes + e.durationMinutes) * 60000
        if (!TeachingRules.isMissed(e.status) && e.status !== "cancelled-teacher" && endMs > (actions ? actions.nowMs() : Date.now()))
            return TeachingRules.fmtTime(e.startMinutes)
        return "didn't happen"
    }
    // The header names the student once they are known.
    onStudentChanged: if (student && student.name && app && app.navigator && typeof app.navigator.setParams === "function")
        app.navigator.setParams({ title: student.name })
    property bool infoOpen: false
    property bool slotOpen: false
    property string confirming: ""   // "", "stop" or "delete"
    color: Theme.colors.bg

    function open(route, params) { if (app && app.navigator) app.navigator.navigate(route, params || {}) }
    function repeatLabel(weeks) { return weeks === 2 ? "Every 2 weeks" : weeks === 4 ? "Monthly" : "Weekly" }
    function heldMinutes(e) { return e.actualMinutes !== null && e.actualMinutes !== undefined ? e.actualMinutes : e.durationMinutes }
    readonly property var trends: {
        const fields = (lessonFieldsHook.value || []).filter((f) => f.chart === 1)
        const values = lessonValuesHook.value || []
        const order = []
        for (const v of values) if (order.indexOf(v.fieldId) < 0) order.push(v.fieldId)
        const out = []
        for (const id of order) {
            const f = fields.find((x) => x.id === id)
            if (!f) continue
            const points = values.filter((v) => v.fieldId === id && v.valueNum !== null && v.valueNum !== undefined).map((v) => ({ x: v.updatedAt, y: v.valueNum }))
            if (points.length >= 2) out.push({ label: f.label, unit: f.unit || "", points: points })
        }
        return out
    }

    TeachingHook { id: studentHook; hook: "useStudent"; studentId: screen.studentId }
    TeachingHook { id: eventsHook; hook: "useStudentEvents"; studentId: screen.studentId }
    TeachingHook { id: tasksHook; hook: "useOpenTasks"; studentId: screen.studentId }
    TeachingHook { id: lessonValuesHook; hook: "useStudentLessonValues"; studentId: screen.studentId }
    TeachingHook { id: lessonFieldsHook; hook: "useCustomFields"; scope: "lesson" }
    TeachingHook { id: slotsHook; hook: "useSlots" }
    TeachingHook { id: placesHook; hook: "usePlaces" }
    TeachingHook { id: occurrencesHook; hook: "useOccurrences"; from: screen.today; to: TeachingRules.addDays(screen.today, 60) }

    EmptyState {
        objectName: "view:student-not-found"
        visible: screen.studentId === "" || (studentHook.value === null && screen.loaded)
        width: parent.width
        title: "Student not found"
    }

    Flickable {
        id: flick
        visible: screen.student !== null && screen.student !== undefined
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 8
            spacing: 12
            Item {
                width: parent.width
                height: 40
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.student ? screen.student.name : ""
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.lg
                    font.weight: Font.DemiBold
                }
                Tappable {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    round: true; size: 40
                    accessibilityLabel: "Student options"
                    onPress: screen.optionsOpen = true
                    Icon { name: "dots"; size: 20; color: Theme.colors.text }
                }
            }
            Card {
                objectName: "view:next-lesson"
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 6
                    Text {
                        objectName: "label:next-heading"
                        text: screen.next ? "NEXT \u00B7 " + TeachingRules.fmtDay(screen.next.date).toUpperCase() : "NO LESSON SCHEDULED"
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1
                    }
                    Item {
                        width: parent.width - 28
                        height: nextLine.implicitHeight
                        Tappable {
                            anchors.fill: parent
                            visible: screen.next === null && screen.kind !== "variable"
                            accessibilityLabel: "Set a lesson time"
                            onPress: screen.slotOpen = true
                        }
                        Text {
                            id: nextLine
                            objectName: "label:next-line"
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.next
                                  ? TeachingRules.fmtTime(screen.next.startMinutes) + "\u2013" + TeachingRules.fmtTime(screen.next.startMinutes + screen.next.durationMinutes)
                                    + (screen.next.location ? " \u00B7 " + screen.next.location : "")
                                  : screen.kind === "variable" ? "Booked one lesson at a time" : "Set a lesson time \u203A"
                            color: screen.next || screen.kind === "variable" ? Theme.colors.text : Theme.colors.accent
                            font.pixelSize: Theme.font.size.lg
                            font.weight: Font.DemiBold
                        }
                    }
                    Tappable {
                        width: parent.width - 28
                        height: 32
                        accessibilityLabel: "Lesson time"
                        onPress: screen.slotOpen = true
                        Text {
                            objectName: "label:slot-line"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 24
                            elide: Text.ElideRight
                            text: {
                                const parts = []
                                const s = screen.slot
                                if (s) parts.push(screen.repeatLabel(s.repeatWeeks) + " \u00B7 " + screen.weekdayNames[s.weekday] + " " + TeachingRules.fmtTime(s.startMinutes))
                                else parts.push(screen.kind === "variable" ? "Variable \u00B7 booked lesson by lesson" : screen.kind === "trial" ? "Trial lesson" : "No weekly slot")
                                const where = screen.placeOf ? screen.placeOf.name : s && s.location ? s.location : ""
                                if (where !== "") parts.push(where)
                                return parts.join(" \u00B7 ")
                            }
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Icon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
                    }
                }
            }
            SectionTitle { text: "Working on" }
            Card {
                width: parent.width
                Text {
                    visible: (tasksHook.value || []).length === 0
                    width: parent.width
                    padding: 14
                    wrapMode: Text.WordWrap
                    text: "Nothing assigned yet. What you give in a lesson shows up here."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: tasksHook.value || []
                    delegate: Tappable {
                        id: taskRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 44
                        accessibilityLabel: modelData.title
                        onPress: screen.actions.toggleTask(modelData.id, modelData.done === 1)
                        Row {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Rectangle {
                                width: 18; height: 18; radius: 4
                                color: taskRow.modelData.done === 1 ? Theme.colors.accent : "transparent"
                                border.width: 1.5
                                border.color: taskRow.modelData.done === 1 ? Theme.colors.accent : Theme.colors.textDim
                                Icon { visible: taskRow.modelData.done === 1; anchors.centerIn: parent; name: "check"; size: 12; color: Theme.colors.textOnAccent }
                            }
                            Text {
                                width: page.width - 140
                                elide: Text.ElideRight
                                text: taskRow.modelData.title
                                font.strikeout: taskRow.modelData.done === 1
                                color: Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                            }
                        }
                        Text {
                            visible: taskRow.modelData.targetBpm !== null && taskRow.modelData.targetBpm !== undefined
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: taskRow.modelData.targetBpm + " BPM"
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                }
            }
            Repeater {
                model: screen.trends
                delegate: Card {
                    required property var modelData
                    width: page.width
                    MiniTrend {
                        x: 14
                        width: parent.width - 28
                        topPadding: 12
                        bottomPadding: 12
                        label: modelData.label
                        unit: modelData.unit
                        points: modelData.points
                    }
                }
            }
            Card {
                width: parent.width
                ListRow {
                    width: parent.width
                    pressable: true
                    icon: "gear"
                    title: "Billing & admin"
                    accessibilityLabel: "Billing and admin"
                    onPress: screen.open("Billing")
                }
            }
            SectionTitle { text: "Lessons" }
            Card {
                width: parent.width
                Text {
                    visible: screen.events.length === 0
                    padding: 14
                    text: "No lessons yet."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: screen.events.slice(0, 4)
                    delegate: Tappable {
                        id: lessonRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 44
                        accessibilityLabel: "Lesson " + TeachingRules.fmtDay(modelData.date)
                        onPress: screen.open("LessonDiary", { eventId: modelData.id })
                        Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: TeachingRules.fmtDay(lessonRow.modelData.date); color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 36
                            anchors.verticalCenter: parent.verticalCenter
                            objectName: "label:lesson-state"
                            text: screen.lessonState(lessonRow.modelData)
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Icon { anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
                    }
                }
                Text {
                    objectName: "label:lessons-held"
                    visible: screen.events.length > 0
                    padding: 14
                    text: screen.events.filter((e) => e.status === "done").length + " lessons held"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
    }

    AdaptiveSheet {
        visible: screen.optionsOpen
        title: screen.student ? screen.student.name : ""
        onClose: screen.optionsOpen = false
        ListRow { width: parent ? parent.width : 360; pressable: true; title: "Student's info"; onPress: { screen.optionsOpen = false; screen.infoOpen = true } }
        ListRow { width: parent ? parent.width : 360; pressable: true; title: screen.slot ? "Move the lesson" : "Set a lesson time"; onPress: { screen.optionsOpen = false; screen.slotOpen = true } }
        ListRow { visible: screen.slot !== null; width: parent ? parent.width : 360; pressable: true; title: "Stop lessons"; onPress: { screen.optionsOpen = false; screen.confirming = "stop" } }
        Tappable {
            width: parent ? parent.width : 360
            height: 48
            accessibilityLabel: "Delete everything"
            onPress: { screen.optionsOpen = false; screen.confirming = "delete" }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Delete everything"; color: Theme.colors.bad; font.pixelSize: Theme.font.size.md }
        }
    }

    ConfirmDialog {
        objectName: "dialog:stop-lessons"
        visible: screen.confirming === "stop"
        title: "Stop lessons?"
        message: "The weekly slot ends today. Everything already taught stays in the history, and you can start again whenever you like."
        confirmLabel: "Stop lessons"
        onConfirm: { screen.confirming = ""; screen.actions.stopLessons(screen.studentId, screen.slot ? screen.slot.id : ""); if (screen.app && screen.app.navigator) screen.app.navigator.goBack() }
        onCancel: screen.confirming = ""
    }
    ConfirmDialog {
        objectName: "dialog:delete-student"
        visible: screen.confirming === "delete"
        title: screen.student ? "Delete " + screen.student.name + "?" : ""
        message: "Their lessons, homework and payments go with them. This cannot be undone."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { screen.confirming = ""; screen.actions.deleteStudent(screen.studentId); if (screen.app && screen.app.navigator) screen.app.navigator.goBack() }
        onCancel: screen.confirming = ""
    }

    StudentInfoSheet {
        open: screen.infoOpen
        app: screen.app
        student: screen.student
        slot: screen.slot
        onClose: screen.infoOpen = false
    }
    SlotSheet {
        open: screen.slotOpen
        app: screen.app
        student: screen.student
        slot: screen.slot
        places: placesHook.value || []
        onClose: screen.slotOpen = false
    }
}
