// One student's money: all-time figures, their own rate, a payment, a package and billing notes.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var row: null          // the student's balance row, recomputed live
    property string currency: "EUR"
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    property double amount: -1
    property double receivedOn: -1
    property string method: "cash"
    signal close()
    signal openRates()

    function money(cents, code) { return TeachingRules.fmtMoney(cents, code || currency) }
    function set(key, value) { if (row) actions.updateStudent(row.studentId, ({ [key]: value })) }
    function capital(text) { return text ? text.charAt(0).toUpperCase() + text.slice(1) : "" }
    function reset() {
        amount = row && row.balanceCents > 0 ? row.balanceCents : -1
        receivedOn = actions ? actions.today() : -1
        method = "cash"
    }
    // The row arrives with the same change that opens the sheet: fill the form once both are set.
    onOpenChanged: if (open) Qt.callLater(reset)
    readonly property string rateHint: {
        const r = row
        if (!r) return ""
        const inh = r.inherited
        const R = inh && inh.amountCents !== null ? inh.label + " \u00B7 " + money(inh.amountCents, inh.currency) + " / " + inh.perMinutes + " min" : ""
        if (r.rateCents !== null) return R !== "" ? "Overrides " + R : "Overrides your rate card"
        if (R !== "") return "Inherited \u00B7 " + R
        if (r.unpriced > 0) return r.unpriced + " held " + (r.unpriced === 1 ? "lesson counts" : "lessons count") + " for nothing until a rate exists"
        return "Nothing declared \u2014 set it here, or once for everyone on your rate card"
    }
    readonly property string packageHint: {
        const r = row
        if (!r) return ""
        if (r.packageSize === null) return "A package prices every lesson at price \u00F7 lessons, whatever your rate says"
        const used = Math.min(r.held, r.packageSize)
        const base = used + " of " + r.packageSize + " used"
        if (r.packagePriceCents === null) return base
        return base + " \u00B7 each lesson counts as " + money(Math.round(r.packagePriceCents / r.packageSize))
    }

    component Heading: Text {
        topPadding: 6
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
        font.weight: Font.DemiBold
        font.letterSpacing: 1
    }

    AdaptiveSheet {
        visible: sheet.open && sheet.row !== null
        title: sheet.row ? sheet.row.name : ""
        maxHeightPct: 88
        avoidKeyboard: true
        onClose: sheet.close()
        Row {
            width: parent ? parent.width : 360
            Repeater {
                model: {
                    const r = sheet.row
                    if (!r) return []
                    const owed = r.balanceCents
                    return [{ label: "Earned", value: sheet.money(r.earnedCents), tone: Theme.colors.text },
                            { label: "Collected", value: sheet.money(r.collectedCents), tone: Theme.colors.good },
                            owed < 0 ? { label: "In credit", value: sheet.money(-owed), tone: Theme.colors.textDim }
                                     : { label: "Outstanding", value: sheet.money(owed), tone: owed > 0 ? Theme.colors.accent : Theme.colors.textDim }]
                }
                delegate: Column {
                    required property var modelData
                    width: (parent ? parent.width : 360) / 3
                    Text { text: modelData.value; color: modelData.tone; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                    Text { text: modelData.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                }
            }
        }
        Heading { text: "RATE" }
        MoneyField {
            objectName: "field:student-rate"
            width: parent ? parent.width : 360
            label: "This student \u00B7 per " + (sheet.row ? sheet.row.defaultLessonMinutes : 60) + " min"
            cents: sheet.row && sheet.row.rateCents !== null ? sheet.row.rateCents : -1
            currency: sheet.currency
            hint: sheet.rateHint
            onChange: (c) => sheet.set("rateCents", c < 0 ? null : c)
        }
        Tappable {
            width: parent ? parent.width : 360
            height: 28
            accessibilityLabel: "Rates"
            onPress: sheet.openRates()
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Edit your rate card \u203A"; color: Theme.colors.accent; font.pixelSize: Theme.font.size.sm }
        }
        Heading { text: "RECORD A PAYMENT" }
        MoneyField {
            objectName: "field:payment-amount"
            width: parent ? parent.width : 360
            label: "Amount"
            cents: sheet.amount
            currency: sheet.currency
            onChange: (c) => sheet.amount = c
        }
        DateField {
            width: parent ? parent.width : 360
            label: "Received on"
            clearable: true
            dateMs: sheet.receivedOn
            maximumDate: sheet.actions ? sheet.actions.today() : -1
            onChange: (ms) => sheet.receivedOn = ms < 0 ? sheet.actions.today() : ms
        }
        Flow {
            width: parent ? parent.width : 360
            spacing: 8
            Repeater {
                model: ["cash", "transfer", "card", "other"]
                delegate: Chip {
                    required property string modelData
                    label: sheet.capital(modelData)
                    selected: sheet.method === modelData
                    onPress: sheet.method = modelData
                }
            }
        }
        PrimaryButton {
            objectName: "button:record-payment"
            width: parent ? parent.width : 360
            filled: true
            label: "Record payment"
            disabled: !(sheet.amount > 0)
            onPress: if (sheet.actions.recordPayment(sheet.row.studentId, sheet.receivedOn, sheet.amount, sheet.method)) sheet.close()
        }
        Heading { text: "PACKAGE" }
        Stepper {
            objectName: "stepper:package"
            width: parent ? parent.width : 360
            label: "Lessons bought"
            value: sheet.row && sheet.row.packageSize !== null ? sheet.row.packageSize : "None"
            onDec: {
                const size = sheet.row.packageSize
                sheet.set("packageSize", size === null || size <= 1 ? null : size - 1)
            }
            onInc: {
                const size = sheet.row.packageSize
                sheet.set("packageSize", size === null ? 1 : Math.min(60, size + 1))
            }
        }
        MoneyField {
            width: parent ? parent.width : 360
            label: "Package price"
            cents: sheet.row && sheet.row.packagePriceCents !== null ? sheet.row.packagePriceCents : -1
            currency: sheet.currency
            hint: sheet.packageHint
            onChange: (c) => sheet.set("packagePriceCents", c < 0 ? null : c)
        }
        Heading { text: "ADMIN" }
        Flow {
            width: parent ? parent.width : 360
            spacing: 8
            Repeater {
                model: [{ key: "payer", value: "student", label: "Student pays" }, { key: "payer", value: "guardian", label: "Guardian pays" },
                        { key: "paymentsManagedBy", value: "teacher", label: "I handle payments" },
                        { key: "paymentsManagedBy", value: "school", label: "School handles it" }]
                delegate: Chip {
                    required property var modelData
                    readonly property bool chosen: sheet.row !== null && sheet.row[modelData.key] === modelData.value
                    label: modelData.label
                    selected: chosen
                    onPress: sheet.set(modelData.key, chosen ? null : modelData.value)
                }
            }
        }
        Input {
            id: notes
            width: parent ? parent.width : 360
            multiline: true
            placeholder: "Invoice address, VAT, agreements\u2026"
            value: sheet.row && sheet.row.billingInfo ? sheet.row.billingInfo : ""
            onBlur: {
                const text = value.trim()
                sheet.set("billingInfo", text === "" ? null : text)
            }
        }
        Heading { visible: sheet.row !== null && sheet.row.payments.length > 0; text: "PAYMENTS" }
        Repeater {
            model: sheet.row ? sheet.row.payments : []
            delegate: Item {
                required property var modelData
                width: parent ? parent.width : 360
                height: 32
                Text { anchors.verticalCenter: parent.verticalCenter; text: modelData.day + "  " + sheet.capital(modelData.method); color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: sheet.money(modelData.amountCents, modelData.currency || sheet.currency); color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            }
        }
    }
}
