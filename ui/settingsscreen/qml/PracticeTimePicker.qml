// The reminder time: hour 1-12, minute 00-59 and AM/PM wheels; each change stores the time.
import QtQuick
import Tarvello.Kit

Row {
    id: picker
    property int hour: 19      // stored, 0..23
    property int minute: 0
    property QtObject model: null
    readonly property int shown: model ? model.shownHour(hour) : 12
    readonly property bool pm: model ? model.shownPm(hour) : false
    spacing: 8
    LoopWheel {
        objectName: "wheel:reminder-hour"
        width: 86
        count: 12
        loop: true
        value: picker.shown - 1
        label: (row) => String(row + 1)
        accessibilityLabel: "Hour"
        onChange: (row) => picker.model.setReminderFromWheels(row + 1, picker.minute, picker.pm)
    }
    LoopWheel {
        objectName: "wheel:reminder-minute"
        width: 86
        count: 60
        loop: true
        value: picker.minute
        label: (row) => (row < 10 ? "0" : "") + row
        accessibilityLabel: "Minute"
        onChange: (row) => picker.model.setReminderFromWheels(picker.shown, row, picker.pm)
    }
    LoopWheel {
        objectName: "wheel:reminder-ampm"
        width: 110
        count: 2
        value: picker.pm ? 1 : 0
        label: (row) => row === 0 ? "AM" : "PM"
        accessibilityLabel: "AM or PM"
        onChange: (row) => picker.model.setReminderFromWheels(picker.shown, picker.minute, row === 1)
    }
}
