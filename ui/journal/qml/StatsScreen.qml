// The practice statistics: the week against the weekly goal, the streak, a month of practised
// minutes, the time per song and the tempo trend of the most-logged songs.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Rectangle {
    id: screen
    objectName: "screen:stats"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject prefs: app ? app.settings : null
    readonly property QtObject goalModel: app && app.settingsScreen ? app.settingsScreen : null
    readonly property bool phoneLandscape: layout ? (layout.landscape === true && layout.isDesktop !== true) : false
    readonly property var stats: model.value || ({})
    readonly property real goal: prefs ? prefs.weeklyGoalMinutes : 0
    property bool goalSheet: false
    property int goalHours: 0
    property int goalMinutes: 0
    color: Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }

    PracticeStatsModel { id: model; goalMinutes: screen.goal }

    Flickable {
        id: flick
        objectName: "view:stats-scroll"
        anchors.fill: parent
        anchors.leftMargin: screen.phoneLandscape ? 24 : 0
        anchors.rightMargin: screen.phoneLandscape ? 24 : 0
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: page
            width: Math.min(flick.width - 32, screen.phoneLandscape ? 1100 : 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            LandscapeColumns {
                id: columns
                width: parent.width
                two: screen.phoneLandscape

                Column {
                    width: columns.columnWidth
                    spacing: 12
                    Card {
                        width: parent.width
                        Text {
                            text: screen.t("journal.weeklyGoal", "Weekly practice goal")
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                            font.weight: Font.DemiBold
                        }
                        Row {
                            width: parent.width
                            spacing: 16
                            GoalRing {
                                id: ring
                                objectName: "view:goal-ring"
                                size: 72
                                progress: screen.stats.progress || 0
                                value: screen.stats.weekSpan || ""
                                label: screen.t("journal.thisWeek", "This week")
                            }
                            Column {
                                width: parent.width - ring.width - setGoal.width - 32
                                spacing: 4
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    objectName: "label:goal-line"
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: screen.goal > 0 ? screen.t("settings.weeklyGoalSummaryMin", "{{span}} / week", { span: FieldFormats.fmtMinutes(screen.goal) })
                                                          : screen.t("settings.weeklyGoalOff", "Not set")
                                    color: Theme.colors.text
                                    font.pixelSize: Theme.font.size.md
                                }
                                Text {
                                    objectName: "label:days-line"
                                    text: screen.stats.daysLine || ""
                                    color: Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.sm
                                }
                                Row {
                                    visible: (screen.stats.streak || 0) > 0
                                    spacing: 4
                                    Icon { name: "flame"; size: 16; color: Theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
                                    Text { objectName: "label:streak"; text: screen.stats.streakLine || ""; color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm }
                                }
                            }
                            Chip {
                                id: setGoal
                                label: screen.t("settings.setGoal", "Set")
                                anchors.verticalCenter: parent.verticalCenter
                                onPress: {
                                    const start = screen.goalModel.goalSheetStart()
                                    screen.goalHours = start.hours
                                    screen.goalMinutes = start.minutes
                                    screen.goalSheet = true
                                }
                            }
                        }
                    }
                    Card {
                        width: parent.width
                        MonthHeatmap {
                            objectName: "view:heatmap"
                            width: parent.width
                            dayMinutes: screen.stats.dayMinutes || ({})
                        }
                    }
                }

                Column {
                    width: columns.columnWidth
                    spacing: 12
                    Card {
                        width: parent.width
                        Text {
                            text: screen.t("stats.timePerPiece", "Total time per piece")
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                            font.weight: Font.DemiBold
                        }
                        Text {
                            visible: (screen.stats.perSong || []).length === 0
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.t("stats.noData", "Practice and save sessions to see stats here.")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Repeater {
                            model: screen.stats.perSong || []
                            delegate: Column {
                                required property var modelData
                                width: parent ? parent.width : 0
                                spacing: 4
                                Item {
                                    width: parent.width
                                    height: songTitle.implicitHeight
                                    Text { id: songTitle; width: parent.width - songTime.width - 8; elide: Text.ElideRight; text: modelData.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                                    Text { id: songTime; anchors.right: parent.right; text: modelData.time; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.family: Theme.font.tnum }
                                }
                                Rectangle {
                                    width: parent.width
                                    height: 8
                                    radius: 4
                                    color: Theme.colors.surfaceAlt
                                    Rectangle { width: parent.width * modelData.widthPct / 100; height: 8; radius: 4; color: Theme.colors.primary }
                                }
                            }
                        }
                    }
                    Card {
                        width: parent.width
                        visible: !!screen.stats.trend
                        Text {
                            text: screen.t("stats.bpmTrend", "BPM trend across pieces")
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                            font.weight: Font.DemiBold
                        }
                        TrendChart {
                            objectName: "view:bpm-trend"
                            width: parent.width
                            height: 180
                            trend: screen.stats.trend || null
                            colors: [Theme.colors.primary, Theme.colors.primaryDim, Theme.colors.textDim]
                            gridColor: Theme.colors.textDim
                            labelColor: Theme.colors.textDim
                            targetLabel: screen.t("stats.target", "target")
                        }
                        Flow {
                            width: parent.width
                            spacing: 12
                            Repeater {
                                model: screen.stats.trend ? screen.stats.trend.series : []
                                delegate: Row {
                                    required property var modelData
                                    required property int index
                                    spacing: 6
                                    Rectangle {
                                        width: 8; height: 8; radius: 4
                                        anchors.verticalCenter: parent.verticalCenter
                                        color: [Theme.colors.primary, Theme.colors.primaryDim, Theme.colors.textDim][index]
                                    }
                                    Text { text: modelData.title; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    AdaptiveSheet {
        visible: screen.goalSheet
        title: screen.t("settings.weeklyGoal", "Weekly practice goal")
        avoidKeyboard: true
        onClose: screen.goalSheet = false
        Text {
            width: parent ? parent.width : 300
            wrapMode: Text.WordWrap
            text: screen.t("settings.weeklyGoalExplain", "Set how many hours and minutes you want to practice each week.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            id: steppers
            spacing: 16
            width: parent ? parent.width : 300
            Stepper {
                width: (steppers.width - steppers.spacing) / 2
                label: screen.t("journal.goalHours", "Hours")
                value: screen.goalHours
                onDec: screen.goalHours = screen.goalModel.stepHours(screen.goalHours, -1)
                onInc: screen.goalHours = screen.goalModel.stepHours(screen.goalHours, 1)
            }
            Stepper {
                width: (steppers.width - steppers.spacing) / 2
                label: screen.t("journal.goalMinutes", "Minutes")
                value: screen.goalMinutes
                onDec: screen.goalMinutes = screen.goalModel.stepMinutes(screen.goalMinutes, -1)
                onInc: screen.goalMinutes = screen.goalModel.stepMinutes(screen.goalMinutes, 1)
            }
        }
        Text {
            objectName: "label:goal-preview"
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            text: screen.t("journal.goalPreview", "That's {{span}} a week", { span: FieldFormats.fmtMinutes(screen.goalHours * 60 + screen.goalMinutes) })
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        PrimaryButton {
            width: parent ? parent.width : 300
            filled: true
            label: screen.t("common.save", "Save")
            onPress: { screen.goalModel.saveWeeklyGoal(screen.goalHours, screen.goalMinutes); screen.goalSheet = false }
        }
        Tappable {
            testId: "tap:goal-turn-off"
            accessibilityLabel: screen.t("journal.goalTurnOff", "Turn off")
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            implicitWidth: offText.implicitWidth
            implicitHeight: offText.implicitHeight + 12
            onPress: { screen.goalModel.saveWeeklyGoal(0, 0); screen.goalSheet = false }
            Text { id: offText; anchors.centerIn: parent; text: screen.t("journal.goalTurnOff", "Turn off"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
        }
    }
}
