// The dashboard: one card per active student with the next lesson, what needs attention and the
// open homework.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-dashboard"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double today: actions ? actions.today() : 0
    readonly property var students: dashboardHook.value || []
    color: Theme.colors.bg

    TeachingHook { id: dashboardHook; hook: "useDashboard" }
    TeachingHook { id: occurrencesHook; hook: "useOccurrences"; from: screen.today; to: TeachingRules.addDays(screen.today, 60) }

    EmptyState {
        visible: dashboardHook.value !== undefined && dashboardHook.value !== null && screen.students.length === 0
        width: parent.width
        title: "No students yet"
        text: "Once you add students, they show up here for a quick check."
    }

    Flickable {
        id: flick
        visible: screen.students.length > 0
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
            spacing: 10
            SectionTitle { objectName: "label:dashboard-count"; text: screen.students.length + (screen.students.length === 1 ? " student" : " students") }
            Repeater {
                model: screen.students
                delegate: Tappable {
                    id: card
                    required property var modelData
                    readonly property var next: TeachingRules.nextOccurrence(occurrencesHook.value || [], modelData.id)
                    objectName: "card:student-" + modelData.name
                    width: page.width
                    height: 76
                    accessibilityLabel: modelData.name
                    onPress: if (screen.app && screen.app.navigator) screen.app.navigator.navigate("TeacherStudent", { studentId: modelData.id })
                    Rectangle { anchors.fill: parent; radius: Theme.radius.lg; color: Theme.colors.surface; border.width: Theme.hairline; border.color: Theme.colors.border }
                    Row {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        InstrumentIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: Instruments.iconName(card.modelData.instrument || "")
                            size: 20
                            color: Theme.colors.textDim
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: page.width - 140
                            Text { width: parent.width; elide: Text.ElideRight; text: card.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                            Text {
                                objectName: "label:next"
                                text: card.next ? "Next \u00B7 " + TeachingRules.fmtTime(card.next.startMinutes) + "\u2013" + TeachingRules.fmtTime(card.next.startMinutes + card.next.durationMinutes)
                                      : card.modelData.scheduleKind === "variable" ? "Booked lesson by lesson"
                                      : card.modelData.scheduleKind === "trial" ? "Trial lesson" : "No lesson scheduled"
                                color: Theme.colors.textDim
                                font.pixelSize: Theme.font.size.sm
                            }
                            Text {
                                visible: card.modelData.attention !== null
                                text: card.modelData.attention || ""
                                color: Theme.colors.accent
                                font.pixelSize: Theme.font.size.xs
                            }
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle {
                            visible: card.modelData.openTasks > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(22, badge.implicitWidth + 10); height: 22; radius: 11
                            color: Theme.colors.primaryDim
                            Text { id: badge; anchors.centerIn: parent; text: card.modelData.openTasks; color: Theme.colors.text; font.pixelSize: Theme.font.size.xs }
                        }
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
                    }
                }
            }
        }
    }
}
