// A new student: names, dates, how their lessons repeat, where, and the teacher's own fields.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    signal close()
    signal created(string studentId)

    readonly property var placesList: placesHook.value || []
    readonly property var ownFields: (fieldsHook.value || []).filter((f) => f.askOnCreate === 1 && !TeachingRules.sheetAsksItself(f.label))
    readonly property var dayNames: ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"]
    readonly property var kinds: [{ label: "Weekly", kind: "fixed", weeks: 1 }, { label: "Every 2 weeks", kind: "fixed", weeks: 2 },
                                  { label: "Monthly", kind: "fixed", weeks: 4 }, { label: "Variable", kind: "variable", weeks: 1 },
                                  { label: "Trial", kind: "trial", weeks: 1 }]

    property string firstName: ""
    property string lastName: ""
    property double birthDate: -1
    property double startedAt: -1
    property int kindIndex: 0
    property int weekday: -1
    property bool dayByHand: false
    property int startMinutes: -1
    property double trialDay: -1
    property int duration: 60
    property string placeId: ""
    property string defaultPlaceId: ""
    property bool elsewhere: false
    property string elsewhereText: ""
    property var fieldTexts: ({})
    property var fieldDays: ({})

    readonly property var kind: kinds[kindIndex]
    readonly property var place: placesList.find((p) => p.id === placeId) || null
    readonly property var placeDays: place && place.weekdays ? JSON.parse(place.weekdays) : []

    function onlyDayOf(p) {
        const days = p && p.weekdays ? JSON.parse(p.weekdays) : []
        return days.length === 1 ? days[0] : -1
    }
    function reset() {
        firstName = ""; lastName = ""; birthDate = -1; startedAt = actions ? actions.today() : -1
        kindIndex = 0; startMinutes = -1; trialDay = actions ? actions.today() : -1
        const latest = (studentsHook.value || []).slice().sort((a, b) => b.createdAt - a.createdAt)[0]
        duration = latest ? latest.defaultLessonMinutes : 60
        const kept = latest && placesList.find((p) => p.id === latest.placeId)
        const first = kept || placesList[0] || null
        placeId = first ? first.id : ""
        defaultPlaceId = placeId
        weekday = onlyDayOf(first)
        dayByHand = false
        elsewhere = false; elsewhereText = ""
        fieldTexts = ({}); fieldDays = ({})
        firstInput.value = ""; lastInput.value = ""
    }
    onOpenChanged: if (open) reset()
    function choosePlace(p) {
        elsewhere = false
        placeId = p.id
        if (!dayByHand || weekday < 0) { weekday = onlyDayOf(p); dayByHand = false }
    }
    function add() {
        const fields = ownFields.map((f) => ({ fieldId: f.id, type: f.type, text: fieldTexts[f.id] || "",
                                               day: fieldDays[f.id] !== undefined ? fieldDays[f.id] : -1 }))
        const id = actions.addStudent({
            firstName: firstName, lastName: lastName, birthDate: birthDate, startedAt: startedAt,
            scheduleKind: kind.kind, repeatWeeks: kind.weeks, weekday: weekday, startMinutes: startMinutes,
            trialDay: trialDay, durationMinutes: duration, placeId: elsewhere ? "" : placeId,
            somewhereElse: elsewhere, elsewhere: elsewhereText, ownFields: fields })
        if (id === "") return
        close()
        created(id)
    }

    TeachingHook { id: placesHook; hook: "usePlaces" }
    TeachingHook { id: studentsHook; hook: "useStudents" }
    TeachingHook { id: fieldsHook; hook: "useCustomFields"; scope: "student" }

    component Heading: Text {
        topPadding: 6
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
        font.weight: Font.DemiBold
        font.letterSpacing: 1
    }

    AdaptiveSheet {
        visible: sheet.open
        title: "Student's info"
        maxHeightPct: 88
        avoidKeyboard: true
        onClose: sheet.close()
        Input { id: firstInput; objectName: "input:first-name"; width: parent ? parent.width : 380; placeholder: "First name"; autoFocus: true; onChangeText: (t) => sheet.firstName = t }
        Input { id: lastInput; objectName: "input:last-name"; width: parent ? parent.width : 380; placeholder: "Last name"; onChangeText: (t) => sheet.lastName = t }
        DateField {
            width: parent ? parent.width : 380; label: "Date of birth"; clearable: true; dateMs: sheet.birthDate
            maximumDate: sheet.actions ? sheet.actions.today() : -1
            onChange: (ms) => sheet.birthDate = ms
        }
        DateField {
            width: parent ? parent.width : 380; label: "Enrolled on"; clearable: true; dateMs: sheet.startedAt
            maximumDate: sheet.actions ? sheet.actions.today() : -1
            onChange: (ms) => sheet.startedAt = ms
        }
        Heading { text: "LESSONS" }
        Flow {
            width: parent ? parent.width : 380
            spacing: 8
            Repeater {
                model: sheet.kinds
                delegate: Chip {
                    required property var modelData
                    required property int index
                    label: modelData.label
                    selected: sheet.kindIndex === index
                    onPress: sheet.kindIndex = index
                }
            }
        }
        Heading { visible: sheet.kind.kind === "fixed"; text: "DAY" }
        Flow {
            visible: sheet.kind.kind === "fixed"
            width: parent ? parent.width : 380
            spacing: 6
            Repeater {
                model: 7
                delegate: Chip {
                    required property int index
                    readonly property bool usual: sheet.placeDays.indexOf(index) >= 0
                    label: sheet.dayNames[index]
                    selected: sheet.weekday === index
                    opacity: sheet.placeDays.length > 0 && !usual ? 0.45 : 1
                    Accessible.description: usual && sheet.place ? "Usual day at " + sheet.place.name : ""
                    onPress: {
                        if (sheet.weekday === index) { sheet.weekday = -1; sheet.dayByHand = false }
                        else { sheet.weekday = index; sheet.dayByHand = true }
                    }
                }
            }
        }
        Text { visible: sheet.kind.kind === "variable"; text: "Booked one by one."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        DateField {
            visible: sheet.kind.kind === "trial"
            width: parent ? parent.width : 380; label: "Trial lesson on"; clearable: true; dateMs: sheet.trialDay
            onChange: (ms) => sheet.trialDay = ms
        }
        TimeField {
            visible: sheet.kind.kind !== "variable"
            width: parent ? parent.width : 380; label: "Time"; clearable: true; minutes: sheet.startMinutes
            onChange: (m) => sheet.startMinutes = m
        }
        DurationField {
            width: parent ? parent.width : 380; label: "Duration"; minutes: sheet.duration
            onChange: (m) => sheet.duration = m
        }
        Text {
            objectName: "label:half-booking"
            readonly property bool fixedHalf: sheet.kind.kind === "fixed" && ((sheet.weekday >= 0) !== (sheet.startMinutes >= 0))
            readonly property bool trialHalf: sheet.kind.kind === "trial" && ((sheet.trialDay >= 0) !== (sheet.startMinutes >= 0))
            visible: fixedHalf || trialHalf
            width: parent ? parent.width : 380
            wrapMode: Text.WordWrap
            text: fixedHalf ? "Pick a day and a time and the recurring slot gets created. Otherwise only the student is added."
                            : "Pick a day and a time and the trial lesson gets booked. Otherwise only the student is added."
            color: Theme.colors.accent
            font.pixelSize: Theme.font.size.xs
        }
        Heading { text: "WHERE" }
        Flow {
            width: parent ? parent.width : 380
            spacing: 8
            Repeater {
                model: sheet.placesList
                delegate: Chip {
                    required property var modelData
                    label: modelData.name
                    selected: !sheet.elsewhere && sheet.placeId === modelData.id
                    onPress: sheet.choosePlace(modelData)
                }
            }
            Chip { label: "Somewhere else"; selected: sheet.elsewhere; onPress: sheet.elsewhere = true }
        }
        Input {
            visible: sheet.elsewhere
            width: parent ? parent.width : 380
            placeholder: "Where the lesson happens"
            onChangeText: (t) => sheet.elsewhereText = t
        }
        Text {
            visible: !sheet.elsewhere && sheet.placesList.length > 0 && sheet.placeId === sheet.defaultPlaceId
            width: parent ? parent.width : 380
            wrapMode: Text.WordWrap
            text: "From your setup \u00B7 tap another to change it for this student."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
        Heading { visible: sheet.ownFields.length > 0; text: "YOUR OWN FIELDS" }
        Repeater {
            model: sheet.ownFields
            delegate: Column {
                id: own
                required property var modelData
                width: parent ? parent.width : 380
                spacing: 4
                DateField {
                    visible: own.modelData.type === "date"
                    width: parent.width; label: own.modelData.label; clearable: true
                    dateMs: sheet.fieldDays[own.modelData.id] !== undefined ? sheet.fieldDays[own.modelData.id] : -1
                    onChange: (ms) => { const d = Object.assign({}, sheet.fieldDays); if (ms < 0) delete d[own.modelData.id]; else d[own.modelData.id] = ms; sheet.fieldDays = d }
                }
                Text { visible: own.modelData.type !== "date"; text: own.modelData.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                Input {
                    visible: own.modelData.type !== "date"
                    width: parent.width
                    placeholder: own.modelData.unit ? "e.g. 120 " + own.modelData.unit : ""
                    onChangeText: (t) => { const d = Object.assign({}, sheet.fieldTexts); d[own.modelData.id] = t; sheet.fieldTexts = d }
                }
            }
        }
        PrimaryButton {
            objectName: "button:add-student"
            width: parent ? parent.width : 380
            filled: true
            label: "Add student"
            disabled: sheet.firstName.trim() === ""
            onPress: sheet.add()
        }
    }
}
