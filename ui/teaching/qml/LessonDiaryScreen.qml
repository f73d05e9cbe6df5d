// One lesson's page: the timer, last time and its homework, what was covered, the ratings, the
// homework for next time, the next focus and the end of the lesson, with or without a recap; a
// missed lesson offers its make-up instead.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:lesson-diary"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property string eventId: params && params.eventId ? String(params.eventId) : ""
    readonly property var lesson: eventHook.value
    readonly property string studentId: lesson ? lesson.studentId : ""
    readonly property var student: studentHook.value
    readonly property var prefs: prefsHook.value
    property string statusSet: ""
    readonly property string currentStatus: statusSet !== "" ? statusSet : lesson ? lesson.status : "scheduled"
    readonly property bool missed: TeachingRules.isMissed(currentStatus)
    readonly property bool timerShown: !missed && !(prefs && prefs.timerOn === 0)
    property string covered: ""
    property string nextFocus: ""
    property bool textsLoaded: false
    property double nowMs: actions ? actions.nowMs() : Date.now()
    property bool makeupOpen: false
    property bool assignmentOpen: false
    property bool fieldFormOpen: false
    property var editedField: null
    property bool sharing: false
    color: Theme.colors.bg

    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function goBack() { if (app && app.navigator) app.navigator.goBack() }
    function refreshNow() { nowMs = actions ? actions.nowMs() : Date.now() }
    readonly property var tasks: tasksHook.value || []
    readonly property var homework: tasks.filter((t) => t.lessonEventId === eventId && !t.deletedAt)
    readonly property var lastTime: {
        if (!lesson) return null
        const events = studentEvents.value || []
        for (const e of events) {
            if (e.id === lesson.id || e.status !== "done") continue
            if (e.date < lesson.date || (e.date === lesson.date && e.startMinutes < lesson.startMinutes)) return e
        }
        return null
    }
    readonly property var lastHomework: lastTime ? tasks.filter((t) => t.lessonEventId === lastTime.id) : []
    readonly property var due: lesson ? TeachingRules.homeworkDue(lesson.date, nextHook.value || [], studentId)
                                      : ({ dueAt: 0, label: "", bareLabel: "" })
    readonly property var card: lesson ? TeachingRules.timerCard(lesson, prefs, nowMs) : null

    onLessonChanged: if (lesson && !textsLoaded) {
        covered = lesson.notes || ""; nextFocus = lesson.nextFocus || ""
        coveredInput.value = covered; focusInput.value = nextFocus
        textsLoaded = true
    }

    function save() {
        if (!actions || !lesson) return
        const stored = actions.saveLesson(eventId, currentStatus, covered, nextFocus, due.dueAt)
        if (stored !== "") statusSet = stored
    }
    function endWithRecap() {
        if (!actions || !lesson) return
        const text = actions.endLessonWithRecap(eventId, currentStatus, covered, nextFocus, due.dueAt, due.bareLabel)
        statusSet = TeachingRules.savedStatus(currentStatus)
        sharing = true
        actions.shareRecap(text, lesson.date)
    }
    Connections {
        target: screen.actions
        function onRecapHandedOver() { if (screen.sharing) { screen.sharing = false; screen.goBack() } }
    }

    TeachingHook { id: eventHook; hook: "useLessonEvent"; lessonEventId: screen.eventId }
    TeachingHook { id: studentHook; hook: "useStudent"; studentId: screen.studentId }
    TeachingHook { id: prefsHook; hook: "useTeacherPrefs" }
    TeachingHook { id: tasksHook; hook: "useAllTasks"; studentId: screen.studentId }
    TeachingHook { id: studentEvents; hook: "useStudentEvents"; studentId: screen.studentId }
    TeachingHook { id: fieldsHook; hook: "useCustomFields"; scope: "lesson" }
    TeachingHook { id: valuesHook; hook: "useLessonFieldValues"; lessonEventId: screen.eventId }
    TeachingHook {
        id: nextHook
        hook: "useOccurrences"
        from: screen.lesson ? TeachingRules.addDays(screen.lesson.date, 1) : undefined
        to: screen.lesson ? TeachingRules.addDays(screen.lesson.date, 61) : undefined
    }

    Timer {
        interval: 1000
        repeat: true
        running: screen.timerShown && screen.card !== null && screen.card.running
        onTriggered: screen.refreshNow()
    }

    Text {
        objectName: "label:lesson-not-found"
        visible: screen.eventId === "" || (eventHook.ready && !eventHook.value)
        anchors.centerIn: parent
        text: "Lesson not found"
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.lg
    }

    Flickable {
        id: flick
        objectName: "view:diary-scroll"
        anchors.fill: parent
        visible: !!screen.lesson
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 14

            component Heading: Text {
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
            }

            Text {
                objectName: "label:lesson-line"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: !screen.lesson ? "" : (screen.student ? screen.student.name : "\u2014") + " \u00B7 "
                      + TeachingRules.fmtDay(screen.lesson.date) + " \u00B7 " + TeachingRules.fmtTime(screen.lesson.startMinutes)
                      + (screen.lesson.makeupForId ? " \u00B7 MAKEUP" : "") + (screen.lesson.groupId ? " \u00B7 GROUP" : "")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }

            // The timer card.
            Rectangle {
                objectName: "view:timer-card"
                visible: screen.timerShown && screen.card !== null
                width: parent.width
                height: timerColumn.implicitHeight + 28
                radius: Theme.radius.lg
                color: Theme.colors.surface
                border.width: screen.card && screen.card.running ? 1.5 : Theme.hairline
                border.color: screen.card && screen.card.running ? Theme.colors.accent : Theme.colors.border
                Column {
                    id: timerColumn
                    x: 16; y: 14
                    width: parent.width - 32
                    spacing: 10
                    Text {
                        objectName: "label:timer-caption"
                        text: screen.card ? screen.card.caption : ""
                        color: screen.card && screen.card.warning ? Theme.colors.bad : Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                    }
                    Text {
                        objectName: "label:timer-figure"
                        text: screen.card ? screen.card.figure : ""
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.xl
                        font.family: Theme.font.tnum
                    }
                    Rectangle {
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Theme.colors.surfaceAlt
                        Rectangle {
                            objectName: "view:timer-bar"
                            width: parent.width * (screen.card ? screen.card.progress : 0)
                            height: parent.height
                            radius: 3
                            color: screen.card && screen.card.warning ? Theme.colors.bad : Theme.colors.primary
                        }
                    }
                    Row {
                        spacing: 8
                        PrimaryButton {
                            visible: screen.card && screen.card.running
                            width: (timerColumn.width - 8) / 2
                            label: "Discard timer"
                            onPress: screen.actions.discardTimer(screen.eventId)
                        }
                        PrimaryButton {
                            visible: screen.card && screen.card.running
                            width: (timerColumn.width - 8) / 2
                            filled: true
                            label: "Stop timer"
                            onPress: screen.actions.stopTimer(screen.eventId)
                        }
                        PrimaryButton {
                            visible: !(screen.card && screen.card.running)
                            width: timerColumn.width
                            filled: true
                            label: "Start timer"
                            onPress: { screen.actions.startTimer(screen.eventId); screen.refreshNow() }
                        }
                    }
                }
            }

            // Last time.
            Card {
                objectName: "view:last-time"
                visible: screen.lastTime !== null
                width: parent.width
                Column {
                    id: lastColumn
                    x: 14; y: 12
                    width: parent.width - 28
                    spacing: 8
                    Heading { text: screen.lastTime ? "LAST TIME \u00B7 " + TeachingRules.fmtDay(screen.lastTime.date).toUpperCase() : "" }
                    Text {
                        visible: !!(screen.lastTime && screen.lastTime.notes)
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        text: screen.lastTime && screen.lastTime.notes ? "Covered " + screen.lastTime.notes : ""
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                    }
                    Text {
                        visible: !!(screen.lastTime && screen.lastTime.nextFocus)
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        text: screen.lastTime && screen.lastTime.nextFocus ? "Next focus " + screen.lastTime.nextFocus : ""
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                    }
                    Repeater {
                        model: screen.lastHomework
                        delegate: Tappable {
                            id: taskRow
                            required property var modelData
                            readonly property bool isDone: modelData.done === 1
                            accessibilityLabel: modelData.title
                            width: lastColumn.width
                            implicitWidth: width
                            implicitHeight: 36
                            onPress: screen.actions.toggleTask(modelData.id, isDone)
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                Rectangle {
                                    width: 20; height: 20; radius: 5
                                    border.width: 1.5
                                    border.color: taskRow.isDone ? Theme.colors.good : Theme.colors.textDim
                                    color: taskRow.isDone ? Theme.colors.good : "transparent"
                                    Text { anchors.centerIn: parent; visible: taskRow.isDone; text: "\u2713"; color: Theme.colors.textOnAccent; font.pixelSize: 13 }
                                }
                                Text {
                                    width: lastColumn.width - 110
                                    elide: Text.ElideRight
                                    text: taskRow.modelData.title + (taskRow.modelData.targetBpm ? " \u00B7 " + taskRow.modelData.targetBpm + " BPM" : "")
                                    color: Theme.colors.text
                                    font.pixelSize: Theme.font.size.sm
                                }
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: taskRow.isDone ? "done" : "not done"
                                color: taskRow.isDone ? Theme.colors.good : Theme.colors.textDim
                                font.pixelSize: Theme.font.size.xs
                            }
                        }
                    }
                    Text {
                        visible: !!screen.lastTime && !screen.lastTime.notes && !screen.lastTime.nextFocus && screen.lastHomework.length === 0
                        text: "Nothing was written down."
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                }
            }

            // A missed lesson: its make-up.
            ListRow {
                visible: screen.missed
                width: parent.width
                icon: "calendar"
                title: "Schedule the makeup lesson"
                pressable: true
                accessibilityLabel: "Schedule the makeup lesson"
                onPress: screen.makeupOpen = true
            }

            Column {
                visible: !screen.missed
                width: parent.width
                spacing: 14

                Heading { text: "WHAT WE COVERED" }
                Input {
                    id: coveredInput
                    objectName: "input:covered"
                    width: parent.width
                    multiline: true
                    onChangeText: (text) => screen.covered = text
                }

                Item {
                    width: parent.width
                    height: 28
                    Heading { anchors.verticalCenter: parent.verticalCenter; text: "EVALUATION" }
                    Tappable {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        accessibilityLabel: "Add a field"
                        round: true
                        size: 28
                        onPress: { screen.editedField = null; screen.fieldFormOpen = true }
                        Icon { name: "plus"; size: 18; color: Theme.colors.primary }
                    }
                }
                Card {
                    visible: (fieldsHook.value || []).length > 0
                    width: parent.width
                    Column {
                        id: fieldColumn
                        x: 14; y: 8
                        width: parent.width - 28
                        Repeater {
                            model: fieldsHook.value || []
                            delegate: CustomFieldRow {
                                required property var modelData
                                width: fieldColumn.width
                                app: screen.app
                                field: modelData
                                valueRow: (valuesHook.value || {})[modelData.id] || null
                                studentId: screen.studentId
                                lessonEventId: screen.eventId
                                editable: true
                                onEdit: { screen.editedField = modelData; screen.fieldFormOpen = true }
                            }
                        }
                    }
                }

                Heading { objectName: "label:homework-due"; text: "HOMEWORK \u00B7 DUE " + screen.due.label.toUpperCase() }
                Card {
                    visible: screen.homework.length > 0
                    width: parent.width
                    Column {
                        id: hwColumn
                        x: 14; y: 8
                        width: parent.width - 28
                        Repeater {
                            model: screen.homework
                            delegate: Item {
                                required property var modelData
                                width: hwColumn.width
                                height: 48
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: modelData.reviewOfId ? "loop" : "journal"
                                    size: 18
                                    color: Theme.colors.textDim
                                }
                                Column {
                                    x: 30
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 90
                                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                                    Text {
                                        visible: !!modelData.description
                                        width: parent.width
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        text: (modelData.description || "").replace(/\n/g, " ")
                                        color: Theme.colors.textDim
                                        font.pixelSize: Theme.font.size.xs
                                    }
                                }
                                Text {
                                    visible: !!modelData.targetBpm
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\u2669 " + (modelData.targetBpm || "")
                                    color: Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.sm
                                }
                            }
                        }
                    }
                }
                AddTile {
                    width: parent.width
                    label: "Assignment"
                    onPress: screen.assignmentOpen = true
                }

                Heading { text: "NEXT FOCUS" }
                Input {
                    id: focusInput
                    objectName: "input:next-focus"
                    width: parent.width
                    multiline: true
                    placeholder: "Reminders for next time\u2026"
                    onChangeText: (text) => screen.nextFocus = text
                }
            }

            PrimaryButton {
                visible: screen.missed
                width: parent.width
                filled: true
                label: "Save lesson"
                onPress: { screen.save(); screen.goBack() }
            }
            PrimaryButton {
                visible: !screen.missed
                width: parent.width
                filled: true
                label: "End lesson & send recap"
                busy: screen.sharing
                onPress: screen.endWithRecap()
            }
            PrimaryButton {
                visible: !screen.missed
                width: parent.width
                label: "End without sending"
                onPress: { screen.save(); screen.goBack() }
            }
        }
    }

    MakeupSheet {
        open: screen.makeupOpen
        app: screen.app
        lesson: screen.lesson
        onClose: screen.makeupOpen = false
        onScheduled: { screen.makeupOpen = false; screen.goBack() }
    }
    AssignmentSheet {
        open: screen.assignmentOpen
        app: screen.app
        studentId: screen.studentId
        lessonEventId: screen.eventId
        dueAt: screen.due.dueAt
        dueLabel: screen.due.label
        tasks: screen.tasks
        onClose: screen.assignmentOpen = false
    }
    FieldFormSheet {
        open: screen.fieldFormOpen
        app: screen.app
        scope: "lesson"
        field: screen.editedField
        onClose: screen.fieldFormOpen = false
    }
}
