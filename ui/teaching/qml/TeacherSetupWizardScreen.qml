// The teacher's setup in four questions: what, how, where and for how much they teach. Nothing is
// written until the last step finishes.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-setup-wizard"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property bool desktop: layout ? layout.isDesktop : width >= 900
    readonly property var profile: profileHook.value

    // Pending answers; undefined keeps what is stored.
    property var pendingInstruments: undefined
    property var pendingModes: undefined
    property var pendingPlaces: undefined
    property var pendingRates: undefined
    property var pendingCurrency: undefined
    property int stepIndex: 0
    property var editing: null   // {title, school, key (null for a new place), name, weekdays, saveLabel}

    readonly property var instruments: pendingInstruments !== undefined ? pendingInstruments : (profile ? profile.instruments : [])
    readonly property var modes: pendingModes !== undefined ? pendingModes : (profile ? profile.modes : ({}))
    readonly property var storedPlaces: profile ? profile.places.map((p) => ({ key: p.id, existingId: p.id, kind: p.kind, name: p.name,
                                                                               weekdays: p.weekdays ? JSON.parse(p.weekdays) : [] })) : []
    readonly property var places: TeachingRules.shownPlaces(modes, pendingPlaces !== undefined ? pendingPlaces : storedPlaces)
    readonly property string currency: pendingCurrency !== undefined ? pendingCurrency : (profile ? profile.currency : "EUR")
    readonly property var steps: TeachingRules.setupSteps(modes)
    readonly property int shownIndex: Math.min(stepIndex, steps.length - 1)
    readonly property string step: steps[shownIndex]
    readonly property bool lastStep: shownIndex === steps.length - 1
    readonly property var rateRows: TeachingRules.rateRows(modes, places)
    readonly property var suggestedRooms: [{ kind: "studio", name: "Home studio" }, { kind: "student-home", name: "Student's home" },
                                           { kind: "studio", name: "Rented room" }]
    readonly property bool hasOnDone: params && typeof params.onDone === "function"
    color: Theme.colors.bg

    TeachingHook { id: profileHook; hook: "useTeacherProfile" }

    function isPrivate(p) { return p.kind !== "school" && p.kind !== "online" }
    function editablePlaces() { return (pendingPlaces !== undefined ? pendingPlaces : storedPlaces).slice() }
    function flipMode(key) {
        const m = Object.assign({}, modes)
        m[key] = !m[key]
        pendingModes = m
    }
    function toggleInstrument(key) {
        const list = instruments.slice()
        const at = list.indexOf(key)
        if (at >= 0) list.splice(at, 1); else list.push(key)
        pendingInstruments = list
    }
    function toggleRoom(room) {
        const list = editablePlaces()
        const at = list.findIndex((p) => isPrivate(p) && p.name === room.name)
        if (at >= 0) list.splice(at, 1)
        else list.push({ key: "new:" + Date.now() + ":" + list.length, existingId: null, kind: room.kind, name: room.name, weekdays: [] })
        pendingPlaces = list
    }
    function removePlace(key) { pendingPlaces = editablePlaces().filter((p) => p.key !== key) }
    function setWeekdays(key, days) {
        pendingPlaces = editablePlaces().map((p) => p.key === key ? Object.assign({}, p, { weekdays: days }) : p)
    }
    function savePlace(name, days) {
        const e = editing
        if (e.key) pendingPlaces = editablePlaces().map((p) => p.key === e.key ? Object.assign({}, p, { name: name, weekdays: days }) : p)
        else {
            const list = editablePlaces()
            list.push({ key: "new:" + Date.now() + ":" + list.length, existingId: null, kind: e.school ? "school" : "studio", name: name, weekdays: days })
            pendingPlaces = list
        }
    }
    function answerOf(row) {
        if (pendingRates !== undefined && pendingRates[row.key] !== undefined) return pendingRates[row.key]
        return actions ? actions.storedRateAnswer(row, places) : ({ amountCents: null, perMinutes: 60 })
    }
    function setAnswer(row, change) {
        const all = Object.assign({}, pendingRates || {})
        all[row.key] = Object.assign({}, answerOf(row), change)
        pendingRates = all
    }
    function skip() {
        if (step === "instruments") pendingInstruments = undefined
        else if (step === "how") pendingModes = undefined
        else if (step === "where") pendingPlaces = undefined
        if (lastStep) finish(true)
        else stepIndex = shownIndex + 1
    }
    function next() {
        if (lastStep) finish(false)
        else stepIndex = shownIndex + 1
    }
    function finish(skipRates) {
        const answers = { skipRates: skipRates }
        if (pendingInstruments !== undefined) answers.instruments = pendingInstruments
        if (pendingModes !== undefined) answers.modes = pendingModes
        if (pendingPlaces !== undefined) answers.places = places
        if (pendingRates !== undefined) answers.rates = pendingRates
        if (pendingCurrency !== undefined) answers.currency = pendingCurrency
        actions.finishSetup(answers)
        // Taken before the way back: the screen goes with it, so the caller waits on its own side.
        const done = hasOnDone ? params.onDone : null
        if (app && app.navigator) app.navigator.goBack()
        if (done) done()
    }

    component Tiles: Grid {
        columnSpacing: 10
        rowSpacing: 10
    }

    Item {
        id: topBar
        width: parent.width
        height: 56
        Tappable {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            round: true; size: 44
            accessibilityLabel: screen.shownIndex === 0 ? "Close" : "Back"
            onPress: {
                if (screen.shownIndex === 0) { if (screen.app && screen.app.navigator) screen.app.navigator.goBack() }
                else screen.stepIndex = screen.shownIndex - 1
            }
            Icon { name: screen.shownIndex === 0 ? "close" : "chevronLeft"; size: 20; color: Theme.colors.text }
        }
        Row {
            objectName: "view:setup-steps"
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                model: screen.steps.length
                delegate: Rectangle {
                    required property int index
                    width: index === screen.shownIndex ? 22 : 8
                    height: 8
                    radius: 4
                    color: index <= screen.shownIndex ? Theme.colors.accent : Theme.colors.border
                }
            }
        }
        Tappable {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: skipText.implicitWidth + 16
            height: 40
            accessibilityLabel: "Skip this question"
            onPress: screen.skip()
            Text { id: skipText; anchors.centerIn: parent; text: "Skip"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        }
    }

    Flickable {
        id: flick
        anchors.top: topBar.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: page.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 32, 600)
            x: (flick.width - width) / 2
            y: 8
            spacing: 14
            Text {
                objectName: "label:setup-question"
                width: parent.width
                wrapMode: Text.WordWrap
                text: ({ instruments: "What do you teach?", how: "How do you teach?", where: "Where do you teach?", rates: "What's your rate?" })[screen.step] || ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.xl
                font.weight: Font.DemiBold
            }

            // 1. Instruments
            Tiles {
                visible: screen.step === "instruments"
                columns: screen.desktop ? 4 : 3
                Repeater {
                    model: Instruments.keys
                    delegate: SelectTile {
                        required property string modelData
                        width: (page.width - (parent.columns - 1) * 10) / parent.columns
                        label: Instruments.label(modelData)
                        instrument: modelData
                        selected: screen.instruments.indexOf(modelData) >= 0
                        onPress: screen.toggleInstrument(modelData)
                    }
                }
            }

            // 2. How
            Column {
                visible: screen.step === "how"
                width: parent.width
                spacing: 10
                SectionTitle { text: "Where" }
                Tiles {
                    columns: 2
                    SelectTile { width: (page.width - 10) / 2; label: "Online"; icon: "headphones"; selected: screen.modes.online === true; onPress: screen.flipMode("online") }
                    SelectTile { width: (page.width - 10) / 2; label: "In person"; icon: "students"; selected: screen.modes.inPerson === true; onPress: screen.flipMode("inPerson") }
                }
                SectionTitle { text: "As" }
                Tiles {
                    columns: 2
                    SelectTile { width: (page.width - 10) / 2; label: "Private teacher"; icon: "journal"; selected: screen.modes["private"] === true; onPress: screen.flipMode("private") }
                    SelectTile { width: (page.width - 10) / 2; label: "With a school"; icon: "book"; selected: screen.modes.school === true; onPress: screen.flipMode("school") }
                }
            }

            // 3. Where
            Column {
                visible: screen.step === "where"
                width: parent.width
                spacing: 10
                Tiles {
                    visible: TeachingRules.privateRoomsApply(screen.modes)
                    columns: 2
                    Repeater {
                        model: screen.suggestedRooms
                        delegate: SelectTile {
                            required property var modelData
                            width: (page.width - 10) / 2
                            label: modelData.name
                            icon: TeachingRules.placeIcon(modelData.kind)
                            selected: screen.places.some((p) => screen.isPrivate(p) && p.name === modelData.name)
                            onPress: screen.toggleRoom(modelData)
                        }
                    }
                    SelectTile {
                        width: (page.width - 10) / 2
                        label: "Somewhere else"
                        icon: "plus"
                        onPress: screen.editing = { title: "Add a place", school: false, key: null, name: "", weekdays: [], saveLabel: "Add" }
                    }
                }
                Repeater {
                    model: TeachingRules.privateRoomsApply(screen.modes)
                           ? screen.places.filter((p) => screen.isPrivate(p) && !screen.suggestedRooms.some((r) => r.name === p.name)) : []
                    delegate: PlaceRow {
                        required property var modelData
                        required property int index
                        width: page.width
                        divider: index > 0
                        name: modelData.name
                        kind: modelData.kind
                        onRename: screen.editing = { title: "Rename", school: false, key: modelData.key, name: modelData.name, weekdays: modelData.weekdays, saveLabel: "Save" }
                        onRemove: screen.removePlace(modelData.key)
                    }
                }
                SectionTitle {
                    visible: TeachingRules.schoolsApply(screen.modes)
                    topPadding: TeachingRules.privateRoomsApply(screen.modes) ? 18 : 8
                    text: "Schools"
                }
                Repeater {
                    model: TeachingRules.schoolsApply(screen.modes) ? screen.places.filter((p) => p.kind === "school") : []
                    delegate: PlaceRow {
                        required property var modelData
                        required property int index
                        width: page.width
                        divider: index > 0
                        name: modelData.name
                        kind: "school"
                        weekdays: modelData.weekdays
                        showsWeekdays: true
                        onRename: screen.editing = { title: "Rename", school: true, key: modelData.key, name: modelData.name, weekdays: modelData.weekdays, saveLabel: "Save" }
                        onRemove: screen.removePlace(modelData.key)
                        onWeekdaysChange: (days) => screen.setWeekdays(modelData.key, days)
                    }
                }
                ListRow {
                    visible: TeachingRules.schoolsApply(screen.modes)
                    width: parent.width
                    pressable: true
                    icon: "plus"
                    title: "Add a school"
                    onPress: screen.editing = { title: "Add a school", school: true, key: null, name: "", weekdays: [], saveLabel: "Add" }
                }
                Text { width: parent.width; wrapMode: Text.WordWrap; text: "Every student inherits this \u2014 change it for anyone."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            }

            // 4. Rates
            Column {
                visible: screen.step === "rates"
                width: parent.width
                spacing: 10
                Repeater {
                    model: screen.step === "rates" ? screen.rateRows : []
                    delegate: Card {
                        id: rateCard
                        required property var modelData
                        readonly property var answer: screen.answerOf(modelData)
                        objectName: "card:rate-" + modelData.label
                        width: page.width
                        MoneyField {
                            width: parent.width
                            label: rateCard.modelData.label
                            cents: rateCard.answer.amountCents === null || rateCard.answer.amountCents === undefined ? -1 : rateCard.answer.amountCents
                            currency: screen.currency
                            currencyChangeable: true
                            onChange: (c) => screen.setAnswer(rateCard.modelData, { amountCents: c < 0 ? null : c })
                            onCurrencyChange: (code) => screen.pendingCurrency = code
                        }
                        DurationField {
                            width: parent.width
                            label: "per lesson of"
                            minutes: rateCard.answer.perMinutes || 60
                            onChange: (m) => screen.setAnswer(rateCard.modelData, { perMinutes: m })
                        }
                    }
                }
                Text { width: parent.width; wrapMode: Text.WordWrap; text: "Used to work out your revenue and stats. We don't collect your data."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            }
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 76
        PrimaryButton {
            objectName: "button:setup-next"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 600)
            filled: true
            label: !screen.lastStep ? "Continue"
                   : (screen.hasOnDone && !(screen.profile && screen.profile.setupDoneAt) ? "Add my first student" : "Done")
            onPress: screen.next()
        }
    }

    PlaceEditorSheet {
        open: screen.editing !== null
        title: screen.editing ? screen.editing.title : ""
        school: screen.editing ? screen.editing.school : false
        initialName: screen.editing ? screen.editing.name : ""
        initialWeekdays: screen.editing ? screen.editing.weekdays : []
        saveLabel: screen.editing ? screen.editing.saveLabel : "Save"
        onSave: (name, days) => screen.savePlace(name, days)
        onClose: screen.editing = null
    }
}
