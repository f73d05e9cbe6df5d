// The teacher's calendar: the weekly plan of slots, the month grid with the day's list, and the
// week and day time grids; books one-off lessons and opens a lesson's diary.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-calendar"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    property string view: "month"
    property double today: actions ? actions.today() : TeachingRules.addDays(Date.now(), 0)
    property double selected: today
    property bool booking: false
    property int nowMinutes: minutesNow()
    readonly property bool narrow: width < 560
    color: Theme.colors.bg

    function minutesNow() {
        const d = new Date(actions ? actions.nowMs() : Date.now())
        return d.getHours() * 60 + d.getMinutes()
    }
    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function setView(v) { view = v }
    function select(day) { selected = day }
    function step(n) { selected = TeachingRules.moveDay(selected, view, n) }
    function studentOf(id) {
        const list = allStudents.value || []
        for (let i = 0; i < list.length; ++i) if (list[i].id === id) return list[i]
        return null
    }
    function studentName(id) { const s = studentOf(id); return s ? s.name : "\u2014" }
    function openLesson(occurrence) {
        if (!actions) return
        const id = actions.materialize(occurrence)
        if (id !== "") navigate("LessonDiary", { eventId: id })
    }
    readonly property var span: TeachingRules.viewSpan(view, selected)
    readonly property var occurrences: occ.value || []
    readonly property var closures: closuresHook.value || []
    readonly property var profile: profileHook.value
    readonly property bool syncOn: profile ? profile.calendarSync === true : false
    onSyncOnChanged: if (syncOn && actions) actions.syncCalendar()
    Component.onCompleted: if (syncOn && actions) actions.syncCalendar()

    TeachingHook { id: occ; hook: "useOccurrences"; from: screen.span.from; to: screen.span.to }
    TeachingHook { id: closuresHook; hook: "useClosures" }
    TeachingHook { id: allStudents; hook: "useAllStudents" }
    TeachingHook { id: activeStudents; hook: "useStudents" }
    TeachingHook { id: places; hook: "usePlaces" }
    TeachingHook { id: slots; hook: "useSlots" }
    TeachingHook { id: groups; hook: "useGroups" }
    TeachingHook { id: terms; hook: "useTerms" }
    TeachingHook { id: profileHook; hook: "useTeacherProfile" }
    StatusStyle { id: status }

    // The present minute, once a minute.
    Timer {
        interval: 60000
        repeat: true
        running: screen.view === "week" || screen.view === "day"
        onTriggered: { screen.nowMinutes = screen.minutesNow(); screen.today = screen.actions ? screen.actions.today() : screen.today }
    }

    Flickable {
        id: flick
        objectName: "view:calendar-scroll"
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: page
            width: Math.min(flick.width - 24, 960)
            x: (flick.width - width) / 2
            y: 16
            spacing: 14

            // Title, subtitle and the buttons beside them.
            Item {
                width: parent.width
                height: Math.max(titles.implicitHeight, 44)
                Column {
                    id: titles
                    width: parent.width - buttons.width - 8
                    spacing: 2
                    Text {
                        objectName: "label:calendar-title"
                        width: parent.width
                        elide: Text.ElideRight
                        text: screen.view === "plan" ? "Weekly plan" : TeachingRules.monthTitle(screen.selected)
                        color: Theme.colors.text
                        font.pixelSize: screen.narrow ? Theme.font.size.lg : Theme.font.size.xl
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "label:calendar-subtitle"
                        width: parent.width
                        elide: Text.ElideRight
                        visible: text !== ""
                        text: {
                            if (screen.view === "plan") {
                                const t = TeachingRules.shownTerm(terms.value || [], "", screen.today)
                                return t ? t.name : ""
                            }
                            if (screen.view === "day") return TeachingRules.longDay(screen.selected)
                            if (screen.view === "week") return TeachingRules.weekTitle(screen.selected)
                            return ""
                        }
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Chip {
                        visible: screen.view !== "plan"
                        anchors.verticalCenter: parent.verticalCenter
                        label: "Today"
                        opacity: screen.selected === screen.today ? 0.4 : 1
                        enabled: screen.selected !== screen.today
                        onPress: screen.select(screen.today)
                    }
                    Tappable {
                        visible: screen.view !== "plan"
                        accessibilityLabel: "Previous"
                        round: true
                        size: 36
                        onPress: screen.step(-1)
                        Text { text: "\u2039"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                    }
                    Tappable {
                        visible: screen.view !== "plan"
                        accessibilityLabel: "Next"
                        round: true
                        size: 36
                        onPress: screen.step(1)
                        Text { text: "\u203A"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                    }
                    Tappable {
                        accessibilityLabel: "Book a lesson"
                        round: true
                        size: 40
                        onPress: screen.booking = true
                        Rectangle {
                            width: 40; height: 40; radius: 20
                            color: Theme.colors.primary
                            Text { anchors.centerIn: parent; text: "+"; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.xl }
                        }
                    }
                }
            }

            Segmented {
                objectName: "view:calendar-views"
                width: parent.width
                options: [{ label: "Plan", value: "plan" }, { label: "Month", value: "month" },
                          { label: "Week", value: "week" }, { label: "Day", value: "day" }]
                value: screen.view
                onChange: (v) => screen.setView(v)
            }

            // Month: the weekday labels, the grid, the selected day's list.
            Column {
                objectName: "view:month"
                visible: screen.view === "month"
                width: parent.width
                spacing: 6
                readonly property real cell: width / 7
                Row {
                    Repeater {
                        model: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
                        delegate: Text {
                            required property string modelData
                            width: page.width / 7
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                }
                Grid {
                    objectName: "view:month-grid"
                    columns: 7
                    Repeater {
                        model: screen.view === "month" ? TeachingRules.monthCells(screen.selected, screen.today, screen.occurrences, screen.closures) : []
                        delegate: Tappable {
                            id: cell
                            required property var modelData
                            testId: "tap:day-" + modelData.number + (modelData.inMonth ? "" : "-out")
                            accessibilityLabel: modelData.label
                            width: page.width / 7
                            implicitWidth: width
                            implicitHeight: screen.narrow ? 50 : 60
                            onPress: screen.select(modelData.day)
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 2
                                radius: Theme.radius.md
                                color: cell.modelData.selected ? Theme.colors.primaryDim
                                     : cell.modelData.closed ? Theme.colors.surfaceAlt : "transparent"
                                border.width: cell.modelData.isToday ? 1 : 0
                                border.color: Theme.colors.accent
                                Column {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 6
                                    spacing: 4
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: cell.modelData.number
                                        color: cell.modelData.inMonth ? Theme.colors.text : Theme.colors.textDim
                                        opacity: cell.modelData.inMonth ? 1 : 0.5
                                        font.pixelSize: Theme.font.size.sm
                                        font.family: Theme.font.tnum
                                    }
                                    Row {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        spacing: 3
                                        height: 10
                                        Repeater {
                                            model: cell.modelData.dots
                                            delegate: Rectangle {
                                                required property string modelData
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 6; height: 6; radius: 3
                                                color: status.color(modelData)
                                            }
                                        }
                                        Text {
                                            objectName: "label:more"
                                            visible: cell.modelData.more > 0
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "+" + cell.modelData.more
                                            color: Theme.colors.textDim
                                            font.pixelSize: 10
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // The selected day's lessons.
                Column {
                    id: dayList
                    width: parent.width
                    spacing: 6
                    topPadding: 8
                    readonly property var lessons: TeachingRules.lessonsOn(screen.selected, screen.occurrences)
                    readonly property bool closed: TeachingRules.isClosed(screen.selected, screen.closures)
                    Text {
                        objectName: "label:day-list-title"
                        text: TeachingRules.longDay(screen.selected).toUpperCase()
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                    }
                    Text {
                        visible: parent.closed
                        text: "Time off \u2014 no lessons scheduled."
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Text {
                        visible: !parent.closed && parent.lessons.length === 0
                        text: "Nothing on this day."
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Card {
                        visible: parent.lessons.length > 0
                        width: parent.width
                        Column {
                            id: dayRows
                            width: parent.width
                            Repeater {
                                model: dayList.lessons
                                delegate: Tappable {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    readonly property var student: screen.studentOf(modelData.studentId)
                                    testId: "tap:lesson-row-" + index
                                    accessibilityLabel: TeachingRules.fmtTime(modelData.startMinutes) + " " + screen.studentName(modelData.studentId)
                                    width: dayRows.width
                                    implicitWidth: width
                                    implicitHeight: 52
                                    onPress: screen.openLesson(modelData)
                                    Row {
                                        x: 14
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 12
                                        Text {
                                            width: 44
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: TeachingRules.fmtTime(row.modelData.startMinutes)
                                            color: Theme.colors.text
                                            font.pixelSize: Theme.font.size.sm
                                            font.family: Theme.font.tnum
                                        }
                                        InstrumentIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: Instruments.iconName(row.student ? row.student.instrument : "")
                                            size: 20
                                            color: Theme.colors.textDim
                                        }
                                        Column {
                                            anchors.verticalCenter: parent.verticalCenter
                                            Text {
                                                text: screen.studentName(row.modelData.studentId)
                                                color: Theme.colors.text
                                                font.pixelSize: Theme.font.size.md
                                            }
                                            Text {
                                                visible: !!row.modelData.location
                                                text: row.modelData.location || ""
                                                color: Theme.colors.textDim
                                                font.pixelSize: Theme.font.size.xs
                                            }
                                        }
                                    }
                                    Row {
                                        anchors.right: parent.right
                                        anchors.rightMargin: 14
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 10
                                        Rectangle {
                                            visible: row.modelData.status !== "scheduled"
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 8; height: 8; radius: 4
                                            color: status.color(row.modelData.status)
                                        }
                                        Text { text: "\u203A"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg }
                                    }
                                    Rectangle {
                                        visible: row.index > 0
                                        width: parent.width - 28; x: 14; height: Theme.hairline
                                        color: Theme.colors.border
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Week and Day: the time grid.
            TimeGrid {
                id: timeGrid
                objectName: "view:time-grid"
                visible: screen.view === "week" || screen.view === "day"
                width: parent.width
                showHeader: screen.view === "week"
                nowMinutes: screen.nowMinutes
                readonly property var days: screen.view === "week" ? [0, 1, 2, 3, 4, 5, 6].map((i) => TeachingRules.addDays(screen.span.from, i))
                                          : screen.view === "day" ? [screen.selected] : []
                readonly property var shown: {
                    const list = []
                    for (const d of days) for (const o of TeachingRules.lessonsOn(d, screen.occurrences)) list.push(o)
                    return list
                }
                readonly property var hours: TeachingRules.hourRange(shown)
                firstHour: hours.firstHour
                endHour: hours.endHour
                columns: days.map((d) => {
                    const lessons = TeachingRules.lessonsOn(d, screen.occurrences)
                    const boxes = TeachingRules.blocks(lessons, hours.firstHour)
                    const weekdays = ["M", "T", "W", "T", "F", "S", "S"]
                    return {
                        key: d,
                        header: weekdays[TeachingRules.weekday(d)] + "\n" + new Date(d).getDate(),
                        headerLabel: TeachingRules.longDay(d),
                        isToday: d === screen.today,
                        selected: d === screen.selected,
                        closed: TeachingRules.isClosed(d, screen.closures),
                        blocks: lessons.map((o, i) => {
                            const start = TeachingRules.fmtTime(o.startMinutes)
                            const meta = screen.view === "day"
                                ? start + " \u2013 " + TeachingRules.fmtTime(o.startMinutes + o.durationMinutes) + (o.location ? " \u00B7 " + o.location : "")
                                : start
                            return Object.assign({}, boxes[i], {
                                title: screen.studentName(o.studentId), meta: meta, edge: status.color(o.status),
                                faded: o.status === "cancelled-teacher", item: o, testId: "tap:block-" + o.key,
                                label: start + " " + screen.studentName(o.studentId) })
                        })
                    }
                })
                onHeaderPressed: (i) => { screen.select(days[i]); screen.setView("day") }
                onBlockPressed: (o) => screen.openLesson(o)
            }

            // Plan: the weekly slots still running.
            Column {
                objectName: "view:plan"
                visible: screen.view === "plan"
                width: parent.width
                spacing: 8
                readonly property var running: screen.view === "plan" ? TeachingRules.activeSlots(slots.value || [], screen.today) : []
                readonly property bool sunday: running.some((s) => s.weekday === 6)
                Text {
                    visible: parent.running.length === 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    topPadding: 24
                    horizontalAlignment: Text.AlignHCenter
                    text: "No weekly slots yet. Give a student a fixed day and time and the plan draws itself."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                TimeGrid {
                    id: planGrid
                    visible: parent.running.length > 0
                    width: parent.width
                    showHeader: true
                    headersPressable: false
                    readonly property var running: parent.running
                    readonly property var hours: TeachingRules.hourRange(running)
                    readonly property var groupList: groups.value || []
                    function groupName(id) {
                        for (const g of groupList) if (g.id === id) return g.name
                        return "Group"
                    }
                    firstHour: hours.firstHour
                    endHour: hours.endHour
                    columns: {
                        const names = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
                        const count = parent.sunday ? 7 : 6
                        const out = []
                        for (let wd = 0; wd < count; ++wd) {
                            const mine = running.filter((s) => s.weekday === wd)
                            const boxes = TeachingRules.blocks(mine, hours.firstHour)
                            out.push({
                                key: wd, header: names[wd], headerLabel: names[wd],
                                isToday: false, selected: false, closed: false,
                                accent: wd === TeachingRules.weekday(screen.today),
                                blocks: mine.map((s, i) => {
                                    const every = s.repeatWeeks === 2 ? " \u00B7 every 2 wks" : s.repeatWeeks === 4 ? " \u00B7 every 4 wks" : ""
                                    const title = s.groupId ? groupName(s.groupId) : screen.studentName(s.studentId)
                                    return Object.assign({}, boxes[i], {
                                        title: title,
                                        meta: TeachingRules.fmtTime(s.startMinutes) + (s.location ? " \u00B7 " + s.location : "") + every,
                                        edge: Theme.colors.primary, faded: false, item: s, testId: "tap:slot-" + s.id,
                                        label: title + " " + TeachingRules.fmtTime(s.startMinutes) })
                                })
                            })
                        }
                        return out
                    }
                    onBlockPressed: (s) => { if (!s.groupId && s.studentId) screen.navigate("TeacherStudent", { studentId: s.studentId }) }
                }
            }
        }
    }

    BookLessonSheet {
        open: screen.booking
        app: screen.app
        day: screen.selected
        closed: TeachingRules.isClosed(screen.selected, screen.closures)
        students: activeStudents.value || []
        places: places.value || []
        onClose: screen.booking = false
    }
}
