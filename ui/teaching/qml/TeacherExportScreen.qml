// The month report: one month's totals, its CSV through the save dialog and a short summary.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-export"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    property double month: actions ? actions.monthStart(actions.nowMs(), 0) : 0
    readonly property double nextMonth: actions ? actions.monthStart(month, 1) : 0
    readonly property var report: reportHook.value
    readonly property string currency: report ? report.currency : "EUR"
    property bool perStudent: true
    property bool preparing: false
    color: Theme.colors.bg

    function money(cents) { return TeachingRules.fmtMoney(cents, currency) }
    function exportCsv() {
        preparing = true
        actions.exportMonthCsv(month, perStudent)
    }

    TeachingHook { id: reportHook; hook: "useMonthReport"; from: screen.month; to: screen.nextMonth }
    Connections {
        target: screen.actions
        function onCsvExported(error) {
            screen.preparing = false
            if (error !== "" && screen.app && screen.app.alerts) screen.app.alerts.alertFromQml("Export failed", error, [])
        }
        function onSummaryExported(error) {
            if (error !== "" && screen.app && screen.app.alerts) screen.app.alerts.alertFromQml("Export failed", error, [])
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
            spacing: 14
            Card {
                objectName: "view:month-report"
                width: parent.width
                Item {
                    width: parent.width
                    height: 52
                    Text {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Month report"
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.md
                        font.weight: Font.DemiBold
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Tappable {
                            accessibilityLabel: "Previous month"
                            round: true; size: 40
                            onPress: screen.month = screen.actions.monthStart(screen.month, -1)
                            Icon { name: "chevronLeft"; size: 18; color: Theme.colors.text }
                        }
                        Text {
                            objectName: "label:report-month"
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.actions ? screen.actions.monthLabel(screen.month) : ""
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.sm
                        }
                        Tappable {
                            accessibilityLabel: "Next month"
                            round: true; size: 40
                            onPress: screen.month = screen.nextMonth
                            Icon { name: "chevronRight"; size: 18; color: Theme.colors.text }
                        }
                    }
                }
                Repeater {
                    model: {
                        const r = screen.report
                        if (!r) return []
                        const noEarned = r.earnedCents === null || r.earnedCents === undefined
                        const lines = [
                            { label: "Hours taught", value: r.hours },
                            { label: "Lessons", value: r.lessons + (r.missed > 0 ? " \u00B7 " + r.missed + " missed" : "") },
                            { label: "Earned", value: noEarned ? "\u2014" : screen.money(r.earnedCents) }]
                        if (r.unpriced > 0)
                            lines.push({ label: "No rate set", value: r.unpriced + (r.unpriced === 1 ? " lesson" : " lessons"), tone: "accent" })
                        lines.push({ label: "Collected", value: screen.money(r.collectedCents), tone: "good" })
                        lines.push({ label: "Difference this month", value: noEarned ? "\u2014" : r.differenceCents < 0 ? "\u2212" + screen.money(-r.differenceCents) : screen.money(r.differenceCents),
                                     tone: !noEarned && r.differenceCents > 0 ? "accent" : "" })
                        if (r.effectiveHourlyCents !== null && r.effectiveHourlyCents !== undefined)
                            lines.push({ label: "Effective hourly", value: screen.money(r.effectiveHourlyCents) + "/h" })
                        return lines
                    }
                    delegate: Item {
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 40
                        Rectangle { width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                        Text {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Text {
                            objectName: "value:" + modelData.label
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.value
                            color: modelData.tone === "good" ? Theme.colors.good : modelData.tone === "accent" ? Theme.colors.accent : Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: 52
                    Rectangle { width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                    Text {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Per-student breakdown"
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                    }
                    Toggle {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        accessibilityLabel: "Per-student breakdown"
                        value: screen.perStudent
                        onValueChange: (v) => screen.perStudent = v
                    }
                }
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 10
                    PrimaryButton {
                        objectName: "button:export-csv"
                        width: parent.width - 28
                        filled: true
                        label: screen.preparing ? "Preparing\u2026" : "Export CSV"
                        accessibilityLabel: "Export CSV"
                        disabled: screen.preparing || !screen.actions
                        onPress: screen.exportCsv()
                    }
                    PrimaryButton {
                        objectName: "button:share-summary"
                        width: parent.width - 28
                        label: "Share the summary"
                        onPress: screen.actions.shareMonthSummary(screen.month)
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.StyledText
                text: "The CSV holds one row per lesson and one per payment, so anything you need to prove is in there."
                      + "<font color=\"" + Theme.colors.textDim + "\"> Earned is computed from the lessons you marked done, at the rate that applies to each student; collected is what you recorded being paid. A lesson with no rate set leaves its value cell blank and stays out of the totals.</font>"
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.xs
                lineHeight: 1.2
            }
        }
    }
}
