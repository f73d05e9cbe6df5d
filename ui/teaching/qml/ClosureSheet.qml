// A new closure: its reason and its first and (optional) last day.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property string reason: ""
    property double fromDay: -1
    property double toDay: -1
    signal close()
    onOpenChanged: if (open) { reason = ""; fromDay = -1; toDay = -1; reasonInput.value = "" }
    function add() {
        if (app && app.teachingActions && app.teachingActions.addClosure(reason, fromDay, toDay)) close()
    }

    AdaptiveSheet {
        visible: sheet.open
        title: "New closure"
        avoidKeyboard: true
        onClose: sheet.close()
        Input {
            id: reasonInput
            objectName: "input:closure-reason"
            width: parent ? parent.width : 360
            placeholder: "Summer break, Christmas, sick day\u2026"
            autoFocus: true
            onChangeText: (t) => sheet.reason = t
        }
        DateField {
            width: parent ? parent.width : 360
            label: "From"
            clearable: true
            dateMs: sheet.fromDay
            onChange: (ms) => { sheet.fromDay = ms; if (ms >= 0 && sheet.toDay >= 0 && sheet.toDay < ms) sheet.toDay = -1 }
        }
        DateField {
            width: parent ? parent.width : 360
            label: "To"
            hint: "Leave empty for a single day"
            clearable: true
            dateMs: sheet.toDay
            minimumDate: sheet.fromDay
            defaultDate: sheet.fromDay
            onChange: (ms) => sheet.toDay = ms
        }
        Text {
            objectName: "label:closure-preview"
            visible: sheet.fromDay >= 0
            text: sheet.fromDay >= 0 ? TeachingRules.fmtDay(sheet.fromDay) + " \u2192 " + TeachingRules.fmtDay(sheet.toDay >= 0 ? sheet.toDay : sheet.fromDay) : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            label: "Add closure"
            disabled: sheet.fromDay < 0
            onPress: sheet.add()
        }
    }
}
