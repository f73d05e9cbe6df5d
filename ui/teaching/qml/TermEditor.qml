// A term's name and its first and last day.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var term: null
    property string name: ""
    property double fromDay: -1
    property double toDay: -1
    signal close()
    onOpenChanged: if (open) {
        name = term ? term.name : ""
        fromDay = term ? term.fromDay : -1
        toDay = term ? term.toDay : -1
        nameInput.value = name
    }
    function save() {
        if (app && app.teachingActions && app.teachingActions.saveTerm(term ? term.id : "", name, fromDay, toDay)) close()
    }

    AdaptiveSheet {
        visible: sheet.open
        title: sheet.term ? "Edit term" : "New term"
        avoidKeyboard: true
        onClose: sheet.close()
        Input {
            id: nameInput
            objectName: "input:term-name"
            width: parent ? parent.width : 360
            placeholder: "Fall 2026, Spring, Semester 1\u2026"
            autoFocus: !sheet.term
            onChangeText: (t) => sheet.name = t
        }
        DateField {
            width: parent ? parent.width : 360
            label: "First day"
            clearable: true
            dateMs: sheet.fromDay
            onChange: (ms) => { sheet.fromDay = ms; if (ms >= 0 && sheet.toDay >= 0 && sheet.toDay < ms) sheet.toDay = -1 }
        }
        DateField {
            width: parent ? parent.width : 360
            label: "Last day"
            clearable: true
            dateMs: sheet.toDay
            minimumDate: sheet.fromDay
            defaultDate: sheet.fromDay
            onChange: (ms) => sheet.toDay = ms
        }
        Text {
            objectName: "label:term-preview"
            visible: sheet.fromDay >= 0 && sheet.toDay >= 0
            text: sheet.fromDay >= 0 && sheet.toDay >= 0 ? TeachingRules.fmtDay(sheet.fromDay) + " \u2192 " + TeachingRules.fmtDay(sheet.toDay) : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            label: sheet.term ? "Save term" : "Add term"
            disabled: sheet.fromDay < 0 || sheet.toDay < 0
            onPress: sheet.save()
        }
    }
}
