// The journal's teaching side, a teacher's day board: who needs attention, the lesson to close or the
// next one to give (or the day done), the rest of today, the term's register, the roster and the
// lessons of the last two weeks. Every figure comes from the rail model's live queries and the
// minute clock, so the cards move on by themselves as lessons end.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Column {
    id: rail
    property QtObject app: null
    property bool two: false
    spacing: 16

    readonly property QtObject actions: app ? app.teachingActions || null : null
    readonly property var board: model.value || null
    readonly property var hero: board ? board.hero : null
    // The roster's screen state.
    property string rosterFilter: "active"
    property bool showAll: false
    property bool addOpen: false

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function navigate(route, params) { if (app && app.navigator) app.navigator.navigate(route, params || {}) }
    function openLesson(occurrence) {
        if (!actions) return
        const id = actions.materialize(occurrence)
        if (id !== "") navigate("LessonDiary", { eventId: id })
    }
    function startLesson(occurrence) {
        if (!actions) return
        const id = actions.materialize(occurrence)
        if (id === "") return
        actions.startTimer(id)
        navigate("LessonDiary", { eventId: id })
    }
    function closeEvent(eventId, status) { if (actions) actions.markLesson({ key: eventId, eventId: eventId }, status) }
    function didntHappen(occurrence) {
        if (!app || !app.alerts) return
        app.alerts.alertFromQml(t("journal.didntHappenTitle", "Didn't happen"), "", [
            { text: t("common.cancel", "Cancel"), style: "cancel" },
            { text: t("journal.theyMissedIt", "They missed it"), onPress: () => rail.actions.markLesson(occurrence, "no-show") },
            { text: t("journal.iCalledItOff", "I called it off"), onPress: () => rail.actions.markLesson(occurrence, "cancelled-teacher") }])
    }
    // Before set-up the wizard runs first and opens the sheet when it finishes.
    function addStudent() {
        if (board && board.setupDone) addOpen = true
        else navigate("TeacherSetupWizard", { onDone: () => afterSetup.start() })
    }
    // A student made by the sheet opens at once.
    function studentCreated(studentId) { navigate("TeacherStudent", { studentId: studentId }) }
    // The sheet waits for the way back from the wizard.
    Timer { id: afterSetup; objectName: "timer:after-setup"; interval: 400; onTriggered: rail.addOpen = true }

    NowMinutes { id: clock; objectName: "clock" }
    TeachingRailModel {
        id: model
        today: rail.actions ? rail.actions.today() : 0
        nowMinutes: clock.minutes
    }
    // A new day starts a new board.
    Connections {
        target: clock
        function onMinutesChanged() { if (rail.actions) model.today = rail.actions.today() }
    }

    // No active student yet: only the way to add one.
    AddTile {
        visible: !!rail.board && rail.board.noActive
        width: parent.width
        label: rail.t("journal.addStudent", "Add student")
        onPress: rail.addStudent()
    }

    LandscapeColumns {
        id: columns
        visible: !!rail.board && !rail.board.noActive
        width: parent.width
        two: rail.two

        // Left: attention, the hero card, the rest of today, the register.
        Column {
            width: columns.columnWidth
            spacing: 12

            Tappable {
                objectName: "tap:attention"
                visible: !!rail.board && !!rail.board.attention
                accessibilityLabel: visible ? rail.board.attention.text : ""
                width: parent.width
                height: 40
                hitSlop: 0
                onPress: rail.navigate("TeacherStudent", { studentId: rail.board.attention.studentId })
                Text {
                    objectName: "label:attention"
                    anchors { left: parent.left; right: attentionChevron.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                    text: rail.board && rail.board.attention ? rail.board.attention.text : ""
                    elide: Text.ElideRight
                    color: Theme.colors.primary
                    font.pixelSize: Theme.font.size.md
                }
                Icon { id: attentionChevron; anchors { right: parent.right; verticalCenter: parent.verticalCenter } name: "chevronRight"; size: 16; color: Theme.colors.primary }
            }

            // The one card of the moment.
            Card {
                objectName: "view:teaching-hero"
                visible: rail.hero !== null
                width: parent.width
                Text {
                    objectName: "label:hero-caption"
                    width: parent.width
                    text: rail.hero ? rail.hero.caption : ""
                    color: rail.hero && rail.hero.kind === "close" ? Theme.colors.primary : Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                }
                Tappable {
                    visible: !!rail.hero && rail.hero.kind === "next"
                    testId: "tap:open-next-lesson"
                    accessibilityLabel: rail.hero ? rail.hero.title : ""
                    width: parent.width
                    height: nextColumn.implicitHeight
                    hitSlop: 0
                    onPress: rail.openLesson(rail.hero.occurrence)
                    Column {
                        id: nextColumn
                        width: parent.width
                        spacing: 2
                        Text { objectName: "label:hero-title"; width: parent.width; text: rail.hero ? rail.hero.title : ""; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl; font.weight: Font.Bold }
                        Text { objectName: "label:hero-time"; width: parent.width; text: rail.hero && rail.hero.time ? rail.hero.time : ""; elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
                    }
                }
                Text {
                    visible: !!rail.hero && rail.hero.kind !== "next"
                    objectName: "label:hero-title-static"
                    width: parent.width
                    text: rail.hero ? rail.hero.title : ""
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xl
                    font.weight: Font.Bold
                }
                Text {
                    visible: !!rail.hero && (rail.hero.kind === "close" || rail.hero.kind === "done")
                    objectName: "label:hero-line"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: !rail.hero ? "" : rail.hero.kind === "close" ? rail.t("journal.didThisHappen", "Did this lesson happen?") : (rail.hero.line || "")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.md
                }
                Row {
                    visible: !!rail.hero && rail.hero.kind === "close"
                    width: parent.width
                    spacing: 10
                    PrimaryButton {
                        width: (parent.width - 10) / 2
                        filled: true
                        label: rail.t("journal.yesCloseIt", "Yes, close it")
                        onPress: rail.closeEvent(rail.hero.eventId, "done")
                    }
                    PrimaryButton {
                        width: (parent.width - 10) / 2
                        label: rail.t("journal.theyMissedIt", "They missed it")
                        onPress: rail.closeEvent(rail.hero.eventId, "no-show")
                    }
                }
                Text {
                    objectName: "label:more-to-close"
                    visible: !!rail.hero && rail.hero.kind === "close" && rail.hero.more !== ""
                    text: rail.hero && rail.hero.more ? rail.hero.more : ""
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Row {
                    visible: !!rail.hero && rail.hero.kind === "next"
                    width: parent.width
                    spacing: 10
                    PrimaryButton {
                        width: (parent.width - 10) / 2
                        filled: true
                        label: rail.t("journal.startLesson", "Start lesson")
                        onPress: rail.startLesson(rail.hero.occurrence)
                    }
                    PrimaryButton {
                        width: (parent.width - 10) / 2
                        label: rail.t("journal.didntHappen", "Didn't happen") + " \u203a"
                        accessibilityLabel: rail.t("journal.didntHappen", "Didn't happen")
                        onPress: rail.didntHappen(rail.hero.occurrence)
                    }
                }
            }

            // The rest of today.
            SectionTitle {
                visible: !!rail.board && rail.board.today.length > 0
                text: rail.t("journal.todayLabel", "Today")
            }
            Card {
                visible: !!rail.board && rail.board.today.length > 0
                width: parent.width
                Repeater {
                    model: rail.board ? rail.board.today : []
                    delegate: Tappable {
                        required property var modelData
                        testId: Kit.id("tap", "lesson-" + modelData.key)
                        accessibilityLabel: modelData.name
                        width: parent ? parent.width : 300
                        height: 40
                        hitSlop: 0
                        onPress: rail.openLesson(modelData.occurrence)
                        Text { id: todayTime; width: 104; anchors.verticalCenter: parent.verticalCenter; text: modelData.time; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        InstrumentIcon {
                            id: todayIcon
                            anchors { left: todayTime.right; verticalCenter: parent.verticalCenter }
                            visible: modelData.icon !== ""
                            name: modelData.icon
                            size: 16
                        }
                        Text {
                            anchors { left: todayIcon.right; leftMargin: 8; right: todayStatus.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            text: modelData.name
                            elide: Text.ElideRight
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                        }
                        Text { id: todayStatus; anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: modelData.status; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    }
                }
            }

            // The register of the current term.
            SectionTitle { text: rail.t("journal.registerLabel", "Register") }
            Card {
                width: parent.width
                Tappable {
                    testId: "tap:open-register"
                    accessibilityLabel: "Open register"
                    width: parent.width
                    height: registerText.implicitHeight + 8
                    hitSlop: 0
                    onPress: rail.navigate("TeacherRegister", {})
                    Column {
                        id: registerText
                        anchors { left: parent.left; right: dots.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                        spacing: 2
                        Text { text: rail.t("journal.openRegister", "Open register"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text {
                            objectName: "label:register-line"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: !rail.board ? "" : rail.board.register.noTerm ? rail.t("journal.registerNoTerm", "Set up your first term") : rail.board.register.line
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                    }
                    Row {
                        id: dots
                        objectName: "view:register-dots"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        spacing: 3
                        Repeater {
                            model: rail.board ? rail.board.register.dots : []
                            delegate: Rectangle {
                                required property string modelData
                                width: 8; height: 8; radius: 2
                                color: modelData === "good" ? Theme.colors.good : modelData === "primary" ? Theme.colors.primary
                                     : modelData === "bad" ? Theme.colors.bad : Theme.colors.textDim
                            }
                        }
                        Icon { visible: !rail.board || rail.board.register.dots.length === 0; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
                    }
                }
            }
        }

        // Right: the roster, the doors, the last two weeks.
        Column {
            width: columns.columnWidth
            spacing: 12

            Row {
                width: parent.width
                spacing: 8
                SectionTitle { anchors.verticalCenter: parent.verticalCenter; text: rail.t("journal.students", "Students") }
                Item { width: 4; height: 1 }
                Chip {
                    anchors.verticalCenter: parent.verticalCenter
                    label: rail.t("journal.rosterActive", "Active") + " " + (rail.board ? rail.board.active.length : 0)
                    selected: rail.rosterFilter === "active"
                    onPress: { rail.rosterFilter = "active"; rail.showAll = false }
                }
                Chip {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !!rail.board && rail.board.archived.length > 0
                    label: rail.t("journal.rosterArchive", "Archive") + " " + (rail.board ? rail.board.archived.length : 0)
                    selected: rail.rosterFilter === "archive"
                    onPress: { rail.rosterFilter = "archive"; rail.showAll = false }
                }
            }
            Card {
                id: roster
                width: parent.width
                readonly property var filtered: !rail.board ? [] : rail.rosterFilter === "archive" ? rail.board.archived : rail.board.active
                Text {
                    objectName: "label:roster-empty"
                    visible: roster.filtered.length === 0
                    text: rail.rosterFilter === "archive" ? rail.t("journal.archiveEmpty", "Nothing archived") : rail.t("journal.rosterEmpty", "No active students.")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.md
                }
                Repeater {
                    model: rail.showAll ? roster.filtered : roster.filtered.slice(0, 4)
                    delegate: Tappable {
                        required property var modelData
                        testId: Kit.id("tap", "student-" + modelData.id)
                        accessibilityLabel: modelData.name
                        width: parent ? parent.width : 300
                        height: 40
                        hitSlop: 0
                        onPress: rail.navigate("TeacherStudent", { studentId: modelData.id })
                        InstrumentIcon {
                            id: studentIcon
                            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                            visible: modelData.icon !== ""
                            name: modelData.icon
                            size: 18
                        }
                        Text {
                            anchors { left: studentIcon.right; leftMargin: 10; right: slotText.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            text: modelData.name
                            elide: Text.ElideRight
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                        }
                        Text {
                            id: slotText
                            anchors { right: studentChevron.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                            text: rail.rosterFilter === "active" && modelData.slot ? modelData.slot : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Icon { id: studentChevron; anchors { right: parent.right; verticalCenter: parent.verticalCenter } name: "chevronRight"; size: 16; color: Theme.colors.textDim }
                    }
                }
                Tappable {
                    testId: "tap:see-all-students"
                    visible: !rail.showAll && roster.filtered.length > 4
                    accessibilityLabel: label.text
                    width: parent.width
                    height: 36
                    hitSlop: 0
                    onPress: rail.showAll = true
                    Text {
                        id: label
                        objectName: "label:see-all-students"
                        anchors.verticalCenter: parent.verticalCenter
                        text: rail.t("journal.seeAllStudents", "See all {{count}} students", { count: roster.filtered.length })
                        color: Theme.colors.primary
                        font.pixelSize: Theme.font.size.md
                    }
                }
                AddTile {
                    visible: rail.rosterFilter === "active"
                    width: parent.width
                    label: rail.t("journal.addStudent", "Add student")
                    onPress: rail.addStudent()
                }
            }

            Card {
                width: parent.width
                ListRow {
                    width: parent.width
                    icon: "calendar"
                    title: rail.t("journal.calendarDoor", "Calendar")
                    pressable: true
                    trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                    onPress: rail.navigate("TeacherCalendar", {})
                }
                ListRow {
                    width: parent.width
                    icon: "book"
                    title: rail.t("journal.billingDoor", "Billing & admin")
                    pressable: true
                    trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                    onPress: rail.navigate("Billing", {})
                }
                ListRow {
                    width: parent.width
                    icon: "gear"
                    title: rail.t("journal.teacherSetupDoor", "Teacher's setup")
                    pressable: true
                    trailing: Component { Icon { name: "chevronRight"; size: 18; color: Theme.colors.textDim } }
                    onPress: rail.navigate("TeacherProfile", {})
                }
            }

            SectionTitle {
                visible: !!rail.board && rail.board.recent.length > 0
                text: rail.t("journal.recent", "Recent")
            }
            Card {
                visible: !!rail.board && rail.board.recent.length > 0
                width: parent.width
                Repeater {
                    model: rail.board ? rail.board.recent : []
                    delegate: Column {
                        required property var modelData
                        width: parent ? parent.width : 300
                        spacing: 2
                        Item {
                            width: parent.width
                            height: 28
                            Text { anchors.verticalCenter: parent.verticalCenter; text: modelData.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
                            Text { anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: modelData.total; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        }
                        Repeater {
                            model: modelData.lessons
                            delegate: Tappable {
                                required property var modelData
                                testId: Kit.id("tap", "recent-" + modelData.eventId)
                                accessibilityLabel: modelData.name
                                width: parent ? parent.width : 300
                                height: 34
                                hitSlop: 0
                                onPress: rail.navigate("LessonDiary", { eventId: modelData.eventId })
                                Text { id: recentTime; width: 104; anchors.verticalCenter: parent.verticalCenter; text: modelData.time; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                                Text {
                                    anchors { left: recentTime.right; right: recentStatus.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    color: Theme.colors.text
                                    font.pixelSize: Theme.font.size.md
                                }
                                Text { id: recentStatus; anchors { right: parent.right; verticalCenter: parent.verticalCenter } text: modelData.status; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                            }
                        }
                    }
                }
            }
        }
    }

    // The teaching screens' own add-student sheet, loaded by its address: the journal does not link
    // the teaching module's views.
    Loader {
        id: addSheet
        active: rail.addOpen
        source: "qrc:/tq/Tarvello/Teaching/qml/AddStudentSheet.qml"
        onLoaded: {
            item.app = rail.app
            item.open = true
        }
        Connections {
            target: addSheet.item
            ignoreUnknownSignals: true
            function onClose() { rail.addOpen = false }
            function onCreated(studentId) { rail.studentCreated(studentId) }
        }
    }
}
