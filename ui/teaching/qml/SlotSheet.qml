// The student's weekly slot: day, time, length, how often, and where.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var student: null
    property var slot: null
    property var places: []
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property var names: ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
    property int weekday: 3
    property int startMinutes: -1
    property int duration: 60
    property int repeatWeeks: 1
    property string placeId: ""
    signal close()
    function reset() {
        const s = slot
        weekday = s ? s.weekday : 3
        startMinutes = s ? s.startMinutes : -1
        duration = s ? s.durationMinutes : student && student.defaultLessonMinutes ? student.defaultLessonMinutes : 60
        repeatWeeks = s && (s.repeatWeeks === 2 || s.repeatWeeks === 4) ? s.repeatWeeks : 1
        placeId = student && student.placeId ? student.placeId : ""
    }
    onOpenChanged: if (open) reset()

    AdaptiveSheet {
        visible: sheet.open
        title: sheet.slot ? "Move the lesson" : "Recurring lesson"
        avoidKeyboard: true
        onClose: sheet.close()
        SectionTitle { text: "Day" }
        Row {
            spacing: 6
            Repeater {
                model: 7
                delegate: Chip {
                    required property int index
                    label: sheet.names[index].charAt(0)
                    Accessible.name: sheet.names[index]
                    selected: sheet.weekday === index
                    onPress: sheet.weekday = index
                }
            }
        }
        TimeField { width: parent ? parent.width : 380; label: "Time"; clearable: true; minutes: sheet.startMinutes; onChange: (m) => sheet.startMinutes = m }
        DurationField { width: parent ? parent.width : 380; label: "Duration"; minutes: sheet.duration; onChange: (m) => sheet.duration = m }
        SectionTitle { text: "Repeats" }
        Segmented {
            width: parent ? parent.width : 380
            options: [{ label: "Weekly", value: 1 }, { label: "Every 2 weeks", value: 2 }, { label: "Monthly", value: 4 }]
            value: sheet.repeatWeeks
            onChange: (v) => sheet.repeatWeeks = v
        }
        Flow {
            visible: sheet.places.length > 0
            width: parent ? parent.width : 380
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
        Text {
            visible: sheet.slot !== null
            width: parent ? parent.width : 380
            wrapMode: Text.WordWrap
            text: "The new time starts from next week \u2014 past lessons keep the hour they were taught at."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
        PrimaryButton {
            width: parent ? parent.width : 380
            filled: true
            label: "Save"
            disabled: sheet.startMinutes < 0
            onPress: {
                const place = sheet.places.find((p) => p.id === sheet.placeId)
                sheet.actions.saveSlot(sheet.student.id, sheet.slot ? sheet.slot.id : "", {
                    weekday: sheet.weekday, startMinutes: sheet.startMinutes, durationMinutes: sheet.duration,
                    repeatWeeks: sheet.repeatWeeks, placeId: place ? place.id : "", placeName: place ? place.name : "",
                    slotLocation: sheet.slot && sheet.slot.location ? sheet.slot.location : "" })
                sheet.close()
            }
        }
    }
}
