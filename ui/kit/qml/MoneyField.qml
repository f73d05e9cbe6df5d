// An amount of money in whole cents (or -1 for none) with its currency on a row; the editor types
// the amount ("12,5" or "12.50") and, when the owner handles it, chooses the currency.
import QtQuick
import Tarvello.Kit

FieldRow {
    id: field
    property double cents: -1
    property string currency: "EUR"
    property bool clearable: true
    property bool currencyChangeable: false
    property bool editing: false
    property bool choosing: false
    signal change(double cents)
    signal currencyChange(string code)
    value: cents >= 0 ? FieldFormats.fmtMoney(cents, currency) : ""
    onPress: {
        amount.value = field.cents >= 0 ? FieldFormats.moneyTypingText(field.cents) : ""
        field.choosing = false
        field.editing = true
    }

    AdaptiveSheet {
        visible: field.editing
        title: field.label
        desktopVariant: "popover"
        anchorItem: field.anchorItem
        desktopWidth: 320
        avoidKeyboard: true
        onClose: field.editing = false
        Rectangle {
            visible: !field.choosing
            width: parent.width
            height: 52
            radius: Theme.radius.sm
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Tappable {
                id: symbol
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "Currency: " + field.currency
                disabled: !field.currencyChangeable
                opacity: 1
                onPress: field.choosing = true
                Row {
                    spacing: 4
                    Text { text: FieldFormats.currencySymbol(field.currency); color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.weight: Font.Bold }
                    Icon { visible: field.currencyChangeable; anchors.verticalCenter: parent.verticalCenter; name: "chevronDown"; size: 14; color: Theme.colors.textDim }
                }
            }
            TextInput {
                id: amountInput
                objectName: "input:amount"
                anchors { left: symbol.right; right: parent.right; leftMargin: 8; rightMargin: 12; verticalCenter: parent.verticalCenter }
                horizontalAlignment: TextInput.AlignRight
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.Bold
                Accessible.name: field.label
                focus: field.editing && !field.choosing
                onTextEdited: {
                    if (text.trim() === "") { field.change(-1); return }
                    const c = FieldFormats.parseMoney(text)
                    if (c >= 0) field.change(c)
                }
                Text { anchors.fill: parent; visible: amountInput.text === ""; text: "0"; horizontalAlignment: Text.AlignRight; color: Theme.colors.textDim; font: amountInput.font }
            }
            QtObject { id: amount; property alias value: amountInput.text }
        }
        Text {
            visible: !field.choosing
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: field.cents >= 0 ? FieldFormats.fmtMoney(field.cents, field.currency) : "Set"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Column {
            visible: field.choosing
            width: parent.width
            Repeater {
                model: FieldFormats.currencies
                Tappable {
                    required property var modelData
                    width: parent.width
                    height: 40
                    accessibilityLabel: modelData.code
                    hitSlop: 0
                    onPress: { field.currencyChange(modelData.code); field.choosing = false }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius.sm
                        color: modelData.code === field.currency ? Theme.colors.surfaceAlt : "transparent"
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            Text { width: 40; text: modelData.symbol; font.pixelSize: Theme.font.size.md; font.weight: Font.Bold; color: modelData.code === field.currency ? Theme.colors.primary : Theme.colors.text }
                            Text { text: modelData.code; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold; color: modelData.code === field.currency ? Theme.colors.primary : Theme.colors.textDim }
                        }
                    }
                }
            }
        }
        FieldEditorFooter {
            width: parent.width
            clearable: !field.choosing && field.clearable && field.cents >= 0
            onClear: { amountInput.text = ""; field.change(-1); field.editing = false }
            onDone: { if (field.choosing) field.choosing = false; else field.editing = false }
        }
    }
}
