// Teaching reminders: which ones are wanted, the evening digest and the quiet hours.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-reminders"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    property var prefs: actions ? actions.reminderPrefs() : ({})
    readonly property int makeups: actions ? actions.pendingMakeups() : 0
    color: Theme.colors.bg

    function change(key, value) { prefs = actions.setReminderPref(key, value) }

    readonly property var rows: [
        { key: "markAttendance", title: "Mark attendance", note: "A lesson ended 2h ago and is still unmarked" },
        { key: "tomorrow", title: "Tomorrow's schedule", note: "Every evening at " + TeachingRules.clockText(prefs.tomorrowAt || 0) },
        { key: "unpaid", title: "Unpaid balance", note: "When a student owes 100 or more" },
        { key: "quiet", title: "Student going quiet", note: "No lesson for 3 weeks and nothing booked" },
        { key: "packageEnding", title: "Package running out", note: "1 lesson left, or none" }]

    component TimeRow: Item {
        id: timeRow
        property string label
        property string key
        width: parent ? parent.width : 0
        height: 52
        function restore() { box.value = TeachingRules.clockText(screen.prefs[key] || 0) }
        Component.onCompleted: restore()
        Rectangle { width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
        Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: timeRow.label; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
        Input {
            id: box
            objectName: "input:time-" + timeRow.key
            width: 120
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            placeholder: TeachingRules.clockText(1320)
            onBlur: {
                const minutes = TeachingRules.parseTimeBox(value)
                if (minutes < 0) timeRow.restore()
                else screen.change(timeRow.key, minutes)
            }
        }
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
            spacing: 14
            Card {
                width: parent.width
                Repeater {
                    model: screen.rows
                    delegate: Item {
                        id: prefRow
                        required property var modelData
                        required property int index
                        width: parent ? parent.width : 0
                        height: 64
                        Rectangle { visible: prefRow.index > 0; width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                        Column {
                            x: 14
                            width: parent.width - 100
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text { text: prefRow.modelData.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                            Text {
                                objectName: "note:" + prefRow.modelData.key
                                width: parent.width
                                elide: Text.ElideRight
                                text: prefRow.modelData.note
                                color: Theme.colors.textDim
                                font.pixelSize: Theme.font.size.xs
                            }
                        }
                        Toggle {
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            accessibilityLabel: prefRow.modelData.title
                            value: screen.prefs[prefRow.modelData.key] === true
                            onValueChange: (v) => screen.change(prefRow.modelData.key, v)
                        }
                    }
                }
            }
            Card {
                width: parent.width
                Column {
                    width: parent.width
                    padding: 14
                    spacing: 10
                    Text { text: "Preview"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                    Row {
                        spacing: 12
                        Rectangle {
                            width: 36; height: 36; radius: 9
                            color: Theme.colors.primary
                            Icon { anchors.centerIn: parent; name: "metronome"; size: 20; color: Theme.colors.textOnAccent }
                        }
                        Column {
                            width: page.width - 36 - 12 - 28 - 24
                            spacing: 2
                            Text { text: "Tarvello"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm; font.weight: Font.Bold }
                            Text {
                                width: parent.width
                                wrapMode: Text.WordWrap
                                textFormat: Text.StyledText
                                text: "Luca's lesson ended at 20:00 and is still unmarked. <font color=\"" + Theme.colors.accent + "\">Mark it \u2192</font>"
                                color: Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                            }
                        }
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Teaching reminders are separate from the practice ones: if you turn teaching off, none of these are ever scheduled."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                lineHeight: 1.2
            }
            Text {
                objectName: "label:pending-makeups"
                visible: screen.makeups > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.makeups + " missed " + (screen.makeups === 1 ? "lesson has" : "lessons have") + " no makeup booked."
                color: Theme.colors.accent
                font.pixelSize: Theme.font.size.sm
            }
            SectionTitle { text: "Quiet hours" }
            Card {
                width: parent.width
                Text {
                    width: parent.width
                    padding: 14
                    wrapMode: Text.WordWrap
                    text: "Nothing arrives inside this window \u2014 it waits for the morning"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
                TimeRow { label: "From"; key: "quietFrom" }
                TimeRow { label: "To"; key: "quietTo" }
                TimeRow { label: "Evening digest"; key: "tomorrowAt" }
            }
        }
    }
}
