// Teaching stats: hours and lessons of the week, month or year, booked time, attendance, the
// teaching year, the students taught most and who needs attention. Shows no money.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teaching-stats"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double nowMs: actions ? actions.nowMs() : Date.now()
    property string period: "month"
    readonly property var span: TeachingRules.statsPeriod(period, nowMs)
    readonly property var stats: statsHook.value
    readonly property var work: stats ? stats.work : null
    readonly property string periodWord: period === "week" ? "week" : period === "month" ? "month" : "year"
    color: Theme.colors.bg

    function percent(rate) { return rate === null || rate === undefined ? "\u2014" : Math.round(rate * 100) + "%" }
    function hm(minutes) { return TeachingRules.fmtHm(minutes) }
    function open(route, params) { if (app && app.navigator) app.navigator.navigate(route, params || {}) }

    TeachingHook { id: statsHook; hook: "useTeachingStats"; from: screen.span.from; to: screen.span.to }

    component Tile: Card {
        id: tile
        property string label
        property string figure
        property string unit: ""
        property string rest: ""
        width: (page.width - 20) / 3
        Column {
            padding: 12
            spacing: 2
            Row {
                Text { id: big; objectName: "figure:" + tile.label; text: tile.figure; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl; font.weight: Font.DemiBold }
                Text { anchors.baseline: big.baseline; text: tile.unit; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                Text { anchors.baseline: big.baseline; text: tile.rest; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
            }
            Text { text: tile.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        }
    }

    Flickable {
        id: flick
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
            spacing: 12
            Segmented {
                width: parent.width
                options: [{ label: "Week", value: "week" }, { label: "Month", value: "month" }, { label: "Year", value: "year" }]
                value: screen.period
                onChange: (v) => screen.period = v
            }
            Row {
                spacing: 10
                Tile {
                    objectName: "tile:taught"
                    label: "Taught"
                    figure: screen.work ? Math.floor(screen.work.minutes / 60) : "0"
                    unit: "h"
                    rest: screen.work && screen.work.minutes % 60 !== 0 ? " " + (screen.work.minutes % 60) + "m" : ""
                }
                Tile { objectName: "tile:lessons"; label: "Lessons"; figure: screen.work ? screen.work.lessons : "0" }
                Tile { objectName: "tile:students"; label: "Students"; figure: screen.stats ? screen.stats.hours.length : "0" }
            }
            Card {
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 8
                    Text { text: screen.span.label + " \u00B7 booked time"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                    Item {
                        width: parent.width - 28
                        height: 48
                        Column {
                            Text {
                                objectName: "label:fill-rate"
                                text: screen.percent(screen.work ? screen.work.fillRate : null)
                                color: Theme.colors.accent
                                font.pixelSize: Theme.font.size.xl
                                font.weight: Font.DemiBold
                            }
                            Text { text: "Fill rate"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        }
                        Column {
                            anchors.right: parent.right
                            Text { anchors.right: parent.right; text: screen.hm(screen.work ? screen.work.plannedMinutes : 0) + " booked"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                            Text { anchors.right: parent.right; text: screen.hm(screen.work ? screen.work.minutes : 0) + " taught"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        }
                    }
                    Row {
                        id: bar
                        readonly property real whole: Math.max(1, screen.work ? screen.work.plannedMinutes : 0)
                        width: parent.width - 28
                        height: 8
                        Repeater {
                            model: screen.work ? [
                                { minutes: screen.work.heldSlotMinutes, tone: Theme.colors.good },
                                { minutes: screen.work.missedMinutes, tone: Theme.colors.bad },
                                { minutes: screen.work.openMinutes, tone: Theme.colors.border }] : []
                            delegate: Rectangle {
                                required property var modelData
                                width: bar.width * modelData.minutes / bar.whole
                                height: bar.height
                                color: modelData.tone
                            }
                        }
                    }
                    Text {
                        objectName: "label:booked-legend"
                        width: parent.width - 28
                        wrapMode: Text.WordWrap
                        text: {
                            const w = screen.work
                            if (!w) return ""
                            const parts = [screen.hm(w.heldSlotMinutes) + " taught"]
                            if (w.missedMinutes > 0) parts.push(screen.hm(w.missedMinutes) + " missed")
                            if (w.openMinutes > 0) parts.push(screen.hm(w.openMinutes) + " still booked")
                            return parts.join(" \u00B7 ")
                        }
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                    }
                }
            }
            Text {
                visible: screen.stats !== null && screen.stats !== undefined && !screen.stats.anyDone
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Nothing to measure yet \u2014 mark a lesson done and these numbers start filling in by themselves."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            Card {
                width: parent.width
                Item {
                    width: parent.width
                    height: 72
                    Column {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: "Attendance"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                        Text {
                            objectName: "label:show-rate"
                            readonly property var rate: screen.work ? screen.work.showRate : null
                            text: screen.percent(rate)
                            color: rate !== null && rate !== undefined && rate < 0.85 ? Theme.colors.bad : Theme.colors.good
                            font.pixelSize: Theme.font.size.xl
                            font.weight: Font.DemiBold
                        }
                        Text { text: "Show rate"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                    }
                    Column {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Text { anchors.right: parent.right; text: (screen.work ? screen.work.missed : 0) + " missed this " + screen.periodWord; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                        Text {
                            anchors.right: parent.right
                            visible: screen.work !== null && screen.work.missedMinutes > 0
                            text: screen.work ? screen.hm(screen.work.missedMinutes) + " of your week gone" : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                }
            }
            Card {
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 8
                    Text { text: "Teaching year"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                    MonthHeatmap {
                        width: parent.width - 28
                        nowMs: screen.nowMs
                        dayMinutes: screen.stats ? screen.stats.dayMinutes : ({})
                    }
                }
            }
            SectionTitle { visible: screen.stats !== null && screen.stats !== undefined && screen.stats.hours.length > 0; text: "Top students \u00B7 hours" }
            Card {
                visible: screen.stats !== null && screen.stats !== undefined && screen.stats.hours.length > 0
                width: parent.width
                Repeater {
                    model: screen.stats ? screen.stats.hours.slice(0, 5) : []
                    delegate: Tappable {
                        id: topRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 56
                        accessibilityLabel: modelData.name
                        onPress: screen.open("TeacherStudent", { studentId: modelData.id })
                        Column {
                            x: 14
                            width: parent.width - 28
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Item {
                                width: parent.width
                                height: 18
                                Text { text: topRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                                Text {
                                    anchors.right: parent.right
                                    text: screen.hm(topRow.modelData.minutes) + " \u00B7 " + topRow.modelData.lessons
                                    color: Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.xs
                                }
                            }
                            Rectangle {
                                readonly property real most: Math.max(1, screen.stats.hours[0].minutes)
                                width: parent.width * Math.max(0.02, topRow.modelData.minutes / most)
                                height: 6
                                radius: 3
                                color: Theme.colors.accent
                            }
                        }
                    }
                }
            }
            SectionTitle { text: "Needs attention" }
            Card {
                width: parent.width
                Text {
                    visible: !screen.stats || screen.stats.attention.length === 0
                    width: parent.width
                    padding: 14
                    wrapMode: Text.WordWrap
                    text: "Nothing to chase \u2014 everyone is booked and up to date."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: screen.stats ? screen.stats.attention : []
                    delegate: Tappable {
                        id: attentionRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 52
                        accessibilityLabel: modelData.name
                        onPress: screen.open("TeacherStudent", { studentId: modelData.studentId })
                        Row {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8; height: 8; radius: 4
                                color: attentionRow.modelData.kind === "quiet" ? Theme.colors.bad : Theme.colors.accent
                            }
                            Column {
                                Text { text: attentionRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                                Text { text: attentionRow.modelData.detail; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                            }
                        }
                        Icon { anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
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
                    meta: "Earnings, balances and payments"
                    accessibilityLabel: "Billing and admin"
                    onPress: screen.open("Billing")
                }
            }
        }
    }
}
