// Books a one-off lesson on the calendar's selected day: who, when, how long and where.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property double day: 0
    property bool closed: false
    property var students: []
    property var places: []
    property string studentId: ""
    property int startMinutes: -1
    property int durationMinutes: 60
    property string placeId: ""
    signal close()

    function reset() { studentId = ""; startMinutes = -1; durationMinutes = 60; placeId = "" }
    function placeById(id) {
        for (const p of places) if (p.id === id) return p
        return null
    }
    function choose(s) {
        studentId = s.id
        if (s.defaultLessonMinutes > 0) durationMinutes = s.defaultLessonMinutes
        if (s.placeId && placeById(s.placeId)) placeId = s.placeId
    }
    function book() {
        const place = placeById(placeId)
        const id = app && app.teachingActions
                   ? app.teachingActions.bookLesson(studentId, day, startMinutes, durationMinutes, place ? place.name : null) : ""
        if (id === "") return
        reset()
        close()
    }
    onOpenChanged: if (open) { reset(); if (students.length === 1) studentId = students[0].id }

    AdaptiveSheet {
        visible: sheet.open
        title: "Book a lesson"
        maxHeightPct: 88
        onClose: { sheet.reset(); sheet.close() }

        Text {
            objectName: "label:booking-day"
            text: TeachingRules.longDay(sheet.day)
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        Text {
            visible: sheet.closed
            text: "This day is marked as time off."
            color: Theme.colors.bad
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            visible: sheet.students.length === 0
            text: "No students yet."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Column {
            visible: sheet.students.length > 0
            width: parent ? parent.width : 360
            spacing: 10
            Text { text: "WHO"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.students
                    delegate: Chip {
                        required property var modelData
                        label: modelData.name
                        selected: sheet.studentId === modelData.id
                        onPress: sheet.choose(modelData)
                    }
                }
            }
            TimeField {
                objectName: "field:booking-time"
                width: parent.width
                label: "Time"
                clearable: true
                minutes: sheet.startMinutes
                onChange: (m) => sheet.startMinutes = m
            }
            DurationField {
                width: parent.width
                label: "Duration"
                minutes: sheet.durationMinutes
                onChange: (m) => sheet.durationMinutes = m
            }
            Text {
                visible: sheet.places.length > 0
                text: "WHERE"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                font.weight: Font.DemiBold
            }
            Flow {
                visible: sheet.places.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.places
                    delegate: Chip {
                        required property var modelData
                        label: modelData.name
                        selected: sheet.placeId === modelData.id
                        onPress: sheet.placeId = sheet.placeId === modelData.id ? "" : modelData.id
                    }
                }
            }
            PrimaryButton {
                width: parent.width
                filled: true
                label: "Book lesson"
                disabled: sheet.studentId === "" || sheet.startMinutes < 0
                onPress: sheet.book()
            }
        }
    }
}
