// The make-up of a missed lesson: a day from today up to 60 days ahead, a time and a length.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var lesson: null
    readonly property double today: app && app.teachingActions ? app.teachingActions.today() : 0
    property double day: 0
    property int startMinutes: -1
    property int durationMinutes: 60
    signal close()
    signal scheduled()
    onOpenChanged: if (open) {
        day = TeachingRules.addDays(today, 1)
        startMinutes = -1
        durationMinutes = lesson ? lesson.durationMinutes : 60
    }
    function schedule() {
        if (!app || !app.teachingActions || !lesson) return
        if (app.teachingActions.scheduleMakeup(lesson.id, day, startMinutes, durationMinutes)) scheduled()
    }

    AdaptiveSheet {
        visible: sheet.open
        title: "Makeup lesson"
        onClose: sheet.close()
        DateField {
            width: parent ? parent.width : 360
            label: "Day"
            dateMs: sheet.day
            minimumDate: sheet.today
            maximumDate: TeachingRules.addDays(sheet.today, 60)
            onChange: (ms) => { if (ms >= 0) sheet.day = ms }
        }
        TimeField {
            width: parent ? parent.width : 360
            label: "Time"
            clearable: true
            minutes: sheet.startMinutes
            onChange: (m) => sheet.startMinutes = m
        }
        DurationField {
            width: parent ? parent.width : 360
            label: "Duration"
            minutes: sheet.durationMinutes
            onChange: (m) => sheet.durationMinutes = m
        }
        PrimaryButton {
            width: parent ? parent.width : 360
            filled: true
            label: "Schedule makeup"
            disabled: sheet.startMinutes < 0
            onPress: sheet.schedule()
        }
    }
}
