// Billing and admin: a month's earned and collected money, the month's report per student, every
// student's running balance, and a sheet per student for rate, payments, package and notes.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:billing"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double thisMonth: actions ? actions.monthStart(actions.nowMs(), 0) : 0
    property double month: thisMonth
    readonly property var billing: billingHook.value
    readonly property string currency: billing ? billing.currency : "EUR"
    readonly property var figures: billing ? billing.figures : null
    property string sheetStudent: ""
    color: Theme.colors.bg

    function money(cents) { return TeachingRules.fmtMoney(cents, currency) }
    function open(route) { if (app && app.navigator) app.navigator.navigate(route, {}) }
    function shareReport() { actions.exportMonthCsv(month, true) }

    TeachingHook { id: billingHook; hook: "useBilling"; from: screen.month; to: screen.actions ? screen.actions.monthStart(screen.month, 1) : 0 }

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
            y: 12
            spacing: 12
            Item {
                width: parent.width
                height: 44
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Tappable {
                        accessibilityLabel: "Previous month"
                        round: true; size: 40
                        onPress: screen.month = screen.actions.monthStart(screen.month, -1)
                        Icon { name: "chevronLeft"; size: 18; color: Theme.colors.text }
                    }
                    Text {
                        objectName: "label:billing-month"
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.actions ? screen.actions.monthLabel(screen.month) : ""
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.md
                        font.weight: Font.DemiBold
                    }
                    Tappable {
                        accessibilityLabel: "Next month"
                        round: true; size: 40
                        onPress: screen.month = screen.actions.monthStart(screen.month, 1)
                        Icon { name: "chevronRight"; size: 18; color: Theme.colors.text }
                    }
                }
                Chip {
                    visible: screen.month !== screen.thisMonth
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    label: "This month"
                    onPress: screen.month = screen.thisMonth
                }
            }
            Card {
                objectName: "view:billing-figures"
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 10
                    Row {
                        width: parent.width - 28
                        Repeater {
                            model: {
                                const f = screen.figures
                                if (!f) return []
                                const owed = f.outstandingCents
                                return [
                                    { label: "Earned", value: screen.money(f.earnedCents), tone: Theme.colors.text },
                                    { label: "Collected", value: screen.money(f.collectedCents), tone: Theme.colors.good },
                                    owed < 0 ? { label: "In credit", value: screen.money(-owed), tone: Theme.colors.textDim }
                                             : { label: "Outstanding", value: screen.money(owed), tone: owed > 0 ? Theme.colors.accent : Theme.colors.textDim }]
                            }
                            delegate: Column {
                                required property var modelData
                                width: (page.width - 28) / 3
                                Text { objectName: "figure:" + modelData.label; text: modelData.value; color: modelData.tone; font.pixelSize: Theme.font.size.lg; font.weight: Font.DemiBold }
                                Text { text: modelData.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width - 28
                        height: 8
                        radius: 4
                        color: Theme.colors.border
                        Rectangle {
                            readonly property real share: screen.figures && screen.figures.earnedCents > 0 ? Math.min(1, screen.figures.collectedCents / screen.figures.earnedCents) : 0
                            width: parent.width * share
                            height: parent.height
                            radius: 4
                            color: Theme.colors.good
                        }
                    }
                    Item {
                        width: parent.width - 28
                        height: 18
                        Text { text: "Collected vs earned"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        Text {
                            anchors.right: parent.right
                            visible: screen.figures !== null && screen.figures.effectiveHourlyCents !== null
                            text: screen.figures && screen.figures.effectiveHourlyCents !== null ? screen.money(screen.figures.effectiveHourlyCents) + "/h effective" : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                    Tappable {
                        id: noteRow
                        readonly property var f: screen.figures
                        readonly property bool unpriced: f !== null && f.held > 0 && f.unpriced > 0
                        width: parent.width - 28
                        height: 20
                        disabled: !unpriced
                        accessibilityLabel: unpriced ? "Set your rates" : ""
                        onPress: screen.open("TeacherProfile")
                        Text {
                            objectName: "label:billing-note"
                            text: {
                                const f = noteRow.f
                                if (!f) return ""
                                if (f.held === 0) return "No lessons held this month."
                                if (f.unpriced > 0) return f.unpriced + " of " + f.held + " lessons have no rate \u2014 set one \u203A"
                                return f.held + (f.held === 1 ? " lesson" : " lessons") + " held"
                            }
                            color: noteRow.unpriced ? Theme.colors.accent : Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                    }
                }
            }
            SectionTitle { visible: screen.billing && screen.billing.report.length > 0; text: "Monthly report" }
            Card {
                visible: screen.billing && screen.billing.report.length > 0
                width: parent.width
                Repeater {
                    model: screen.billing ? screen.billing.report : []
                    delegate: Tappable {
                        id: reportRow
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 56
                        accessibilityLabel: modelData.name
                        onPress: screen.sheetStudent = modelData.studentId
                        Column {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: reportRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                            Text { text: reportRow.modelData.line; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: reportRow.modelData.earnedCents === null ? "\u2014" : screen.money(reportRow.modelData.earnedCents)
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.sm
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: 44
                    Rectangle { width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                    Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: screen.billing ? screen.billing.totalLine : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.figures ? screen.money(screen.figures.earnedCents) : ""
                        color: Theme.colors.accent
                        font.pixelSize: Theme.font.size.sm
                        font.weight: Font.DemiBold
                    }
                }
                ListRow {
                    width: parent.width
                    pressable: true
                    icon: "share"
                    title: "Share report (CSV)"
                    accessibilityLabel: "Share monthly report"
                    onPress: screen.shareReport()
                }
            }
            SectionTitle { text: "Balances" }
            Card {
                width: parent.width
                Text {
                    visible: !screen.billing || screen.billing.balances.length === 0
                    padding: 14
                    text: "No students yet."
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
                Repeater {
                    model: screen.billing ? screen.billing.balances : []
                    delegate: Tappable {
                        id: balanceRow
                        required property var modelData
                        readonly property double cents: modelData.balanceCents
                        width: parent ? parent.width : 0
                        height: 56
                        accessibilityLabel: "Balance of " + modelData.name
                        onPress: screen.sheetStudent = modelData.studentId
                        Column {
                            x: 14
                            width: parent.width - 140
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: balanceRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                            Text { width: parent.width; elide: Text.ElideRight; text: balanceRow.modelData.line; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: balanceRow.cents > 0 ? screen.money(balanceRow.cents) : balanceRow.cents < 0 ? screen.money(-balanceRow.cents) + " ahead" : "Settled"
                            color: balanceRow.cents > 0 ? Theme.colors.accent : balanceRow.cents < 0 ? Theme.colors.good : Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                    }
                }
            }
            Card {
                width: parent.width
                ListRow { width: parent.width; pressable: true; icon: "tune"; title: "Rates"; meta: "What you charge, per place and per mode"; onPress: screen.open("TeacherProfile") }
                ListRow { width: parent.width; pressable: true; icon: "share"; title: "Export"; meta: "Lessons, payments and students as CSV"; onPress: screen.open("TeacherExport") }
            }
        }
    }

    StudentBillingSheet {
        open: screen.sheetStudent !== ""
        app: screen.app
        row: screen.billing && screen.sheetStudent !== "" ? screen.billing.balanceOf[screen.sheetStudent] || null : null
        currency: screen.currency
        onClose: screen.sheetStudent = ""
        onOpenRates: { screen.sheetStudent = ""; screen.open("TeacherProfile") }
    }
}
