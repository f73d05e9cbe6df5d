// The teacher's setup: name, instruments, ways of teaching, places, the rate card and the calendar,
// each change stored at once.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-profile"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property bool desktop: layout ? layout.isDesktop : width >= 900
    readonly property var profile: profileHook.value
    readonly property var modes: profile ? profile.modes : ({})
    readonly property var placesList: profile ? profile.places : []
    readonly property var rates: profile ? profile.rates : []
    property var createdRates: ({})          // row key -> rate id made on this visit
    property string chosenCurrency: ""
    readonly property string currency: chosenCurrency !== "" ? chosenCurrency : (profile ? profile.currency : "EUR")
    readonly property var rows: TeachingRules.rateRows(modes, placesList.map((p) => ({ key: p.id, kind: p.kind, name: p.name })))
    property var editing: null
    property string calendarNote: ""
    color: Theme.colors.bg

    TeachingHook { id: profileHook; hook: "useTeacherProfile" }

    function open(route) { if (app && app.navigator) app.navigator.navigate(route, {}) }
    function flipMode(key) {
        const m = Object.assign({ online: false, inPerson: false, "private": false, school: false }, modes)
        m[key] = !m[key]
        actions.setProfile({ modes: m })
    }
    function toggleInstrument(key) {
        const list = (profile ? profile.instruments : []).slice()
        const at = list.indexOf(key)
        if (at >= 0) list.splice(at, 1); else list.push(key)
        actions.setProfile({ instruments: list })
    }
    function rateOf(row) {
        const stored = TeachingRules.findRate(rates, row.placeKey, row.mode)
        if (stored) return stored
        const made = createdRates[row.key]
        return made ? { id: made, amountCents: null, perMinutes: 60, currency: currency } : null
    }
    function remember(row, id) {
        if (id === "" || createdRates[row.key] === id) return
        const m = Object.assign({}, createdRates)
        m[row.key] = id
        createdRates = m
    }
    function setCurrency(code) {
        chosenCurrency = code
        actions.setRatesCurrency(code)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 12
            SectionTitle { text: "You" }
            Input {
                id: nameBox
                objectName: "input:teacher-name"
                width: parent.width
                placeholder: "Your name (signs the lesson card)"
                value: screen.profile && screen.profile.teacherName ? screen.profile.teacherName : ""
                onBlur: screen.actions.setProfile({ teacherName: value.trim() === "" ? null : value.trim() })
            }
            SectionTitle { text: "What you teach" }
            Grid {
                id: instrumentGrid
                columns: screen.desktop ? 4 : 3
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: Instruments.keys
                    delegate: SelectTile {
                        required property string modelData
                        width: (page.width - (instrumentGrid.columns - 1) * 10) / instrumentGrid.columns
                        label: Instruments.label(modelData)
                        instrument: modelData
                        selected: screen.profile !== null && screen.profile !== undefined && screen.profile.instruments.indexOf(modelData) >= 0
                        onPress: screen.toggleInstrument(modelData)
                    }
                }
            }
            SectionTitle { text: "How you teach" }
            Grid {
                columns: 2
                columnSpacing: 10
                rowSpacing: 10
                SelectTile { width: (page.width - 10) / 2; label: "Online"; icon: "headphones"; selected: screen.modes.online === true; onPress: screen.flipMode("online") }
                SelectTile { width: (page.width - 10) / 2; label: "In person"; icon: "students"; selected: screen.modes.inPerson === true; onPress: screen.flipMode("inPerson") }
                SelectTile { width: (page.width - 10) / 2; label: "Private teacher"; icon: "journal"; selected: screen.modes["private"] === true; onPress: screen.flipMode("private") }
                SelectTile { width: (page.width - 10) / 2; label: "With a school"; icon: "book"; selected: screen.modes.school === true; onPress: screen.flipMode("school") }
            }
            SectionTitle { text: "Where you teach" }
            Card {
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 4
                    Text { visible: screen.placesList.length === 0; text: "No place declared"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    Repeater {
                        model: screen.placesList
                        delegate: PlaceRow {
                            required property var modelData
                            required property int index
                            width: page.width - 28
                            divider: index > 0
                            name: modelData.name
                            kind: modelData.kind
                            weekdays: modelData.weekdays ? JSON.parse(modelData.weekdays) : []
                            showsWeekdays: modelData.kind === "school"
                            onRename: screen.editing = { id: modelData.id, school: modelData.kind === "school", name: modelData.name, weekdays: weekdays, title: "Rename", saveLabel: "Save" }
                            onRemove: screen.actions.removePlace(modelData.id)
                            onWeekdaysChange: (days) => screen.actions.savePlace(modelData.id, modelData.kind, modelData.name, days)
                        }
                    }
                    Row {
                        spacing: 10
                        PrimaryButton { label: "Add a place"; onPress: screen.editing = { id: "", school: false, name: "", weekdays: [], title: "Add a place", saveLabel: "Add" } }
                        PrimaryButton { label: "Add a school"; onPress: screen.editing = { id: "", school: true, name: "", weekdays: [], title: "Add a school", saveLabel: "Add" } }
                    }
                }
            }
            Text { width: parent.width; wrapMode: Text.WordWrap; text: "Every student inherits this \u2014 change it for anyone."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            SectionTitle { text: "Rates" }
            Repeater {
                model: screen.rows
                delegate: Card {
                    id: rateCard
                    required property var modelData
                    readonly property var rate: screen.rateOf(modelData)
                    objectName: "card:rate-" + modelData.label
                    width: page.width
                    MoneyField {
                        width: parent.width
                        label: rateCard.modelData.label
                        cents: rateCard.rate && rateCard.rate.amountCents !== null && rateCard.rate.amountCents !== undefined ? rateCard.rate.amountCents : -1
                        currency: rateCard.rate && rateCard.rate.currency ? rateCard.rate.currency : screen.currency
                        currencyChangeable: true
                        onChange: (c) => screen.remember(rateCard.modelData, screen.actions.saveRowRate(rateCard.modelData, rateCard.rate ? rateCard.rate.id : "",
                                                                                                   { amountCents: c < 0 ? null : c }, screen.currency))
                        onCurrencyChange: (code) => screen.setCurrency(code)
                    }
                    DurationField {
                        width: parent.width
                        label: "per lesson of"
                        minutes: rateCard.rate && rateCard.rate.perMinutes ? rateCard.rate.perMinutes : 60
                        onChange: (m) => screen.remember(rateCard.modelData, screen.actions.saveRowRate(rateCard.modelData, rateCard.rate ? rateCard.rate.id : "",
                                                                                                   { perMinutes: m }, screen.currency))
                    }
                }
            }
            Text { width: parent.width; wrapMode: Text.WordWrap; text: "Used to work out your revenue and stats. We don't collect your data."; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            SectionTitle { text: "Calendar" }
            Card {
                width: parent.width
                Item {
                    width: parent.width
                    height: 60
                    Column {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: "Sync lessons to my calendar"; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                        Text { text: "One-way: the app writes, your calendar shows"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                    }
                    Toggle {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        accessibilityLabel: "Sync lessons to my calendar"
                        value: screen.profile ? screen.profile.calendarSync === true : false
                        onValueChange: (on) => {
                            if (!on) { screen.actions.setProfile({ calendarSync: false }); return }
                            // No device calendar exists on this build: the lessons calendar cannot be made, and the setting stays off.
                            screen.calendarNote = "The lessons calendar could not be created."
                            if (screen.app && screen.app.alerts) screen.app.alerts.alertFromQml("Tarvello", screen.calendarNote, [])
                        }
                    }
                }
                Text { visible: screen.calendarNote !== ""; x: 14; bottomPadding: 10; text: screen.calendarNote; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            }
            Card {
                width: parent.width
                ListRow { width: parent.width; pressable: true; icon: "pencil"; title: "Custom fields"; meta: "What you track on a student or a lesson, in your own words"; onPress: screen.open("TeacherFields") }
                ListRow { width: parent.width; pressable: true; icon: "loop"; title: "Run the setup again"; meta: "The four questions, one at a time"; onPress: screen.open("TeacherSetupWizard") }
            }
        }
    }

    PlaceEditorSheet {
        open: screen.editing !== null
        title: screen.editing ? screen.editing.title : ""
        school: screen.editing ? screen.editing.school : false
        initialName: screen.editing ? screen.editing.name : ""
        initialWeekdays: screen.editing ? screen.editing.weekdays : []
        saveLabel: screen.editing ? screen.editing.saveLabel : "Save"
        onSave: (name, days) => screen.actions.savePlace(screen.editing.id, screen.editing.school ? "school" : "studio", name, days)
        onClose: screen.editing = null
    }
}
