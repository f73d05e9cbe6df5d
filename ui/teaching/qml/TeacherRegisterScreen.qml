// The register of a term: one row per student, one column per week, each lesson numbered within
// the term and marked, holidays and off weeks shown; the quick sheet marks a lesson.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-register"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double today: actions ? actions.today() : TeachingRules.addDays(Date.now(), 0)
    property string chosenTermId: ""
    readonly property var termList: termsHook.value || []
    readonly property var term: TeachingRules.shownTerm(termList, chosenTermId, today)
    readonly property int termIndex: {
        if (!term) return -1
        for (let i = 0; i < termList.length; ++i) if (termList[i].id === term.id) return i
        return -1
    }
    readonly property var registerData: registerHook.value
    readonly property var weeks: registerData ? registerData.weeks : []
    readonly property var rows: registerData ? registerData.rows : []
    readonly property var numbers: TeachingRules.weekNumbers(weeks)
    readonly property double currentWeek: TeachingRules.weekStart(today)
    property bool termSheetOpen: false
    property bool termEditorOpen: false
    property var quick: null
    property string quickName: ""
    readonly property real nameColumn: 132
    readonly property real weekColumn: 44
    color: Theme.colors.bg

    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function stepTerm(n) {
        const i = termIndex + n
        if (i >= 0 && i < termList.length) chosenTermId = termList[i].id
    }
    function openDiary(occurrence) {
        if (!actions) return
        const id = actions.materialize(occurrence)
        if (id !== "") navigate("LessonDiary", { eventId: id })
    }
    function scrollToCurrent() {
        const first = TeachingRules.registerFirstColumn(weeks, today)
        weeksFlick.contentX = Math.min(Math.max(0, weeksFlick.contentWidth - weeksFlick.width), first * weekColumn)
    }
    property string scrolledFor: ""
    onWeeksChanged: if (weeks.length > 0 && term && scrolledFor !== term.id) { scrolledFor = term.id; Qt.callLater(scrollToCurrent) }

    TeachingHook { id: termsHook; hook: "useTerms" }
    TeachingHook {
        id: registerHook
        hook: "useRegisterData"
        from: screen.term ? screen.term.fromDay : undefined
        to: screen.term ? screen.term.toDay : undefined
    }
    StatusStyle { id: status }

    EmptyState {
        objectName: "view:register-no-term"
        visible: termsHook.ready && screen.termList.length === 0
        width: Math.min(parent.width - 48, 420)
        anchors.horizontalCenter: parent.horizontalCenter
        title: "The register needs a term"
        text: "A term is just a named window \u2014 \u201CFall 2026\u201D, first day, last day. The grid draws its weeks, holidays and all."
        buttonLabel: "New term"
        onPress: screen.termEditorOpen = true
    }

    Flickable {
        id: flick
        objectName: "view:register-scroll"
        anchors.fill: parent
        visible: !!screen.term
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

            // The term bar.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Tappable {
                    accessibilityLabel: "Previous term"
                    disabled: screen.termIndex <= 0
                    round: true; size: 40
                    anchors.verticalCenter: parent.verticalCenter
                    onPress: screen.stepTerm(-1)
                    Text { text: "\u2039"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                }
                Tappable {
                    accessibilityLabel: "Choose term"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: Math.min(chipText.implicitWidth + 32, page.width - 110)
                    implicitHeight: 40
                    onPress: screen.termSheetOpen = true
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: Theme.colors.surfaceAlt
                        border.width: Theme.hairline
                        border.color: Theme.colors.border
                        Text {
                            id: chipText
                            objectName: "label:term-chip"
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 24)
                            elide: Text.ElideRight
                            text: screen.term ? screen.term.name + "  " + TeachingRules.fmtDay(screen.term.fromDay) + " \u2013 " + TeachingRules.fmtDay(screen.term.toDay) : ""
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.sm
                        }
                    }
                }
                Tappable {
                    accessibilityLabel: "Next term"
                    disabled: screen.termIndex < 0 || screen.termIndex >= screen.termList.length - 1
                    round: true; size: 40
                    anchors.verticalCenter: parent.verticalCenter
                    onPress: screen.stepTerm(1)
                    Text { text: "\u203A"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                }
            }

            EmptyState {
                objectName: "view:register-empty"
                visible: registerHook.ready && screen.rows.length === 0
                width: parent.width
                title: "Nothing planned in this term"
                text: "Students with a weekly slot (or any booked lesson) inside the term show up here on their own."
            }

            // The grid: a fixed column of names beside the weeks, which scroll sideways with their header.
            Card {
                objectName: "view:register-grid"
                visible: screen.rows.length > 0
                width: parent.width
                Row {
                    id: gridRow
                    height: 40 + screen.rows.length * 48
                    Column {
                        width: screen.nameColumn
                        Text {
                            width: parent.width
                            height: 40
                            leftPadding: 12
                            verticalAlignment: Text.AlignVCenter
                            text: "STUDENT"
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                            font.weight: Font.DemiBold
                        }
                        Repeater {
                            model: screen.rows
                            delegate: Tappable {
                                required property var modelData
                                accessibilityLabel: "Open " + modelData.student.name
                                width: screen.nameColumn
                                implicitWidth: width
                                implicitHeight: 48
                                onPress: screen.navigate("TeacherStudent", { studentId: modelData.student.id })
                                Column {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 16
                                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.student.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.slotLabel; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs - 1 }
                                }
                            }
                        }
                    }
                    Flickable {
                        id: weeksFlick
                        objectName: "view:register-weeks"
                        width: gridRow.parent.width - screen.nameColumn
                        height: gridRow.height
                        contentWidth: screen.weeks.length * screen.weekColumn
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        Column {
                            Row {
                                Repeater {
                                    model: screen.weeks
                                    delegate: Rectangle {
                                        required property var modelData
                                        required property int index
                                        objectName: "label:week-" + index
                                        readonly property bool current: modelData.start === screen.currentWeek
                                        width: screen.weekColumn
                                        height: 40
                                        color: current ? Theme.colors.primaryDim : "transparent"
                                        property string numberText: screen.numbers[index] === null ? "\u2715" : String(screen.numbers[index])
                                        Column {
                                            anchors.centerIn: parent
                                            Text {
                                                anchors.horizontalCenter: parent.horizontalCenter
                                                text: parent.parent.numberText
                                                color: screen.numbers[index] === null ? Theme.colors.primaryDim : Theme.colors.text
                                                font.pixelSize: Theme.font.size.sm
                                                font.weight: Font.DemiBold
                                            }
                                            Text {
                                                anchors.horizontalCenter: parent.horizontalCenter
                                                text: { const d = new Date(modelData.start); return d.getDate() + "." + (d.getMonth() + 1) }
                                                color: Theme.colors.textDim
                                                font.pixelSize: 10
                                            }
                                        }
                                    }
                                }
                            }
                            Repeater {
                                model: screen.rows
                                delegate: Row {
                                    id: studentRow
                                    required property var modelData
                                    Repeater {
                                        model: studentRow.modelData.cells
                                        delegate: Rectangle {
                                            id: cellBox
                                            required property var modelData
                                            required property int index
                                            readonly property bool current: !!screen.weeks[index] && screen.weeks[index].start === screen.currentWeek
                                            readonly property var first: modelData.kind === "lesson" ? modelData.occs[0] : null
                                            width: screen.weekColumn
                                            height: 48
                                            color: modelData.kind === "holiday" ? Theme.colors.surfaceAlt
                                                 : current ? Qt.rgba(0.89, 0.64, 0.24, 0.10) : "transparent"
                                            Rectangle { width: parent.width; height: Theme.hairline; color: Theme.colors.border }
                                            Rectangle {
                                                visible: cellBox.modelData.kind === "off-week"
                                                anchors.centerIn: parent
                                                width: 4; height: 4; radius: 2
                                                color: Theme.colors.textDim
                                            }
                                            Tappable {
                                                visible: cellBox.first !== null
                                                anchors.fill: parent
                                                implicitWidth: screen.weekColumn
                                                implicitHeight: 48
                                                testId: "tap:cell-" + studentRow.modelData.student.id + "-" + cellBox.index
                                                accessibilityLabel: cellBox.first ? ("Lesson" + (cellBox.first.lessonNumber ? " " + cellBox.first.lessonNumber : "") + " " + cellBox.first.status) : ""
                                                onPress: { screen.quick = cellBox.first; screen.quickName = studentRow.modelData.student.name }
                                                onLongPress: screen.openDiary(cellBox.first)
                                                Column {
                                                    anchors.centerIn: parent
                                                    Text {
                                                        anchors.horizontalCenter: parent.horizontalCenter
                                                        visible: !!(cellBox.first && cellBox.first.lessonNumber)
                                                        text: cellBox.first && cellBox.first.lessonNumber ? cellBox.first.lessonNumber : ""
                                                        color: Theme.colors.textDim
                                                        font.pixelSize: 10
                                                    }
                                                    Text {
                                                        anchors.horizontalCenter: parent.horizontalCenter
                                                        text: cellBox.first ? status.glyph(cellBox.first.status) + (cellBox.modelData.occs.length > 1 ? "+" + (cellBox.modelData.occs.length - 1) : "") : ""
                                                        color: cellBox.first ? status.glyphColor(cellBox.first.status) : Theme.colors.textDim
                                                        font.pixelSize: Theme.font.size.sm
                                                        font.weight: Font.DemiBold
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The legend.
            Flow {
                objectName: "view:register-legend"
                visible: screen.rows.length > 0
                width: parent.width
                spacing: 14
                Repeater {
                    model: status.legend
                    delegate: Row {
                        required property var modelData
                        spacing: 5
                        Text { text: modelData.glyph; color: modelData.color; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
                        Text { text: modelData.text; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
    }

    // The quick sheet.
    AdaptiveSheet {
        visible: screen.quick !== null
        title: screen.quickName
        onClose: screen.quick = null
        Text {
            objectName: "label:quick-line"
            text: !screen.quick ? "" : (screen.quick.lessonNumber ? "Lesson " + screen.quick.lessonNumber + " \u00B7 " : "")
                  + TeachingRules.fmtDay(screen.quick.date) + " \u00B7 " + TeachingRules.fmtTime(screen.quick.startMinutes)
                  + " \u2013 " + TeachingRules.fmtTime(screen.quick.startMinutes + screen.quick.durationMinutes)
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            width: parent ? parent.width : 360
            spacing: 8
            Repeater {
                model: [{ label: "Held", value: "done" }, { label: "Excused", value: "excused" }, { label: "Missed", value: "no-show" }]
                delegate: Tappable {
                    id: choice
                    required property var modelData
                    readonly property bool chosen: screen.quick !== null && screen.quick.status === modelData.value
                    accessibilityLabel: modelData.label
                    width: (parent.width - 16) / 3
                    implicitWidth: width
                    implicitHeight: 64
                    onPress: { screen.actions.markLesson(screen.quick, modelData.value); screen.quick = null }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius.lg
                        color: choice.chosen ? Theme.colors.surfaceAlt : "transparent"
                        border.width: choice.chosen ? 1.5 : Theme.hairline
                        border.color: choice.chosen ? status.glyphColor(modelData.value) : Theme.colors.border
                        Column {
                            anchors.centerIn: parent
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: status.glyph(modelData.value); color: status.glyphColor(modelData.value); font.pixelSize: Theme.font.size.lg }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                        }
                    }
                }
            }
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            label: "Open lesson diary \u203A"
            onPress: { const o = screen.quick; screen.quick = null; screen.openDiary(o) }
        }
    }

    // The term sheet.
    AdaptiveSheet {
        visible: screen.termSheetOpen
        title: "Term"
        onClose: screen.termSheetOpen = false
        Repeater {
            model: screen.termList
            delegate: Tappable {
                required property var modelData
                accessibilityLabel: "Term " + modelData.name
                width: parent ? parent.width : 360
                implicitWidth: width
                implicitHeight: 52
                onPress: { screen.chosenTermId = modelData.id; screen.termSheetOpen = false }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                    Text { text: TeachingRules.fmtDay(modelData.fromDay) + " \u2013 " + TeachingRules.fmtDay(modelData.toDay); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                }
                Text {
                    visible: screen.term && screen.term.id === modelData.id
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2713"
                    color: Theme.colors.primary
                    font.pixelSize: Theme.font.size.lg
                }
            }
        }
        Tappable {
            accessibilityLabel: "Edit terms"
            width: parent ? parent.width : 360
            implicitWidth: width
            implicitHeight: 48
            onPress: { screen.termSheetOpen = false; screen.navigate("TeacherTerms", {}) }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Edit terms \u203A"; color: Theme.colors.primary; font.pixelSize: Theme.font.size.md }
        }
    }

    TermEditor {
        open: screen.termEditorOpen
        app: screen.app
        term: null
        onClose: screen.termEditorOpen = false
    }
}
