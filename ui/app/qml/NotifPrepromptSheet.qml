// The reminder pre-prompt: when the user practises (a time and weekdays), asked before the system's
// permission question; in the denied mode it leads to the notification settings instead.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices

Item {
    id: sheet
    property QtObject app: null
    readonly property QtObject store: app ? app.preprompt || null : null
    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool shown: store !== null && store.visible && (!tour || tour.phase === "idle")
    readonly property bool denied: store !== null && store.mode === "denied"
    readonly property string time: store ? app.reminderTimeText(store.hour, store.minute) : ""
    visible: shown
    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function setWheels(hour12, minute, pm) { store.setPrepromptTime(hour12 % 12 + (pm ? 12 : 0), minute) }
    readonly property int hour12: store ? (store.hour % 12 === 0 ? 12 : store.hour % 12) : 12
    readonly property bool pm: store ? store.hour >= 12 : false

    Connections {
        target: sheet.store
        function onRefused(text) { if (sheet.app && sheet.app.alerts) sheet.app.alerts.alertFromQml("Tarvello", text, []) }
    }
    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6); MouseArea { anchors.fill: parent } }
    Rectangle {
        objectName: "view:notif-preprompt"
        width: Math.min(parent.width * 0.96, 560)
        height: body.implicitHeight + 40
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        radius: Theme.radius.xl
        color: Theme.colors.surface
        border.color: Theme.colors.border
        Rectangle { width: 40; height: 4; radius: 2; color: Theme.colors.border; anchors.horizontalCenter: parent.horizontalCenter; y: 10 }
        Column {
            id: body
            x: 24; y: 28
            width: parent.width - 48
            spacing: 14
            Rectangle {
                width: 52; height: 52; radius: 26
                color: Qt.rgba(0.886, 0.639, 0.235, 0.15)
                Icon { anchors.centerIn: parent; name: sheet.denied ? "gear" : "bell"; size: 26; color: Theme.colors.primary }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.denied ? sheet.t("preprompt.deniedTitle", "Reminders are off") : sheet.t("preprompt.title", "When do you practice?")
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.xl
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.denied ? sheet.t("preprompt.deniedBody", "Turn on notifications for Tarvello to get your {{time}} reminder.", { time: sheet.time })
                                   : sheet.t("preprompt.body", "Same time every day is how players improve fastest.")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.md
            }
            Row {
                visible: !sheet.denied
                spacing: 8
                LoopWheel {
                    objectName: "wheel:preprompt-hour"
                    width: 86; count: 12; loop: true
                    value: sheet.hour12 - 1
                    label: (row) => String(row + 1)
                    accessibilityLabel: "Hour"
                    onChange: (row) => sheet.setWheels(row + 1, sheet.store.minute, sheet.pm)
                }
                LoopWheel {
                    objectName: "wheel:preprompt-minute"
                    width: 86; count: 60; loop: true
                    value: sheet.store ? sheet.store.minute : 0
                    label: (row) => (row < 10 ? "0" : "") + row
                    accessibilityLabel: "Minute"
                    onChange: (row) => sheet.setWheels(sheet.hour12, row, sheet.pm)
                }
                LoopWheel {
                    objectName: "wheel:preprompt-ampm"
                    width: 110; count: 2
                    value: sheet.pm ? 1 : 0
                    label: (row) => row === 0 ? "AM" : "PM"
                    accessibilityLabel: "AM or PM"
                    onChange: (row) => sheet.setWheels(sheet.hour12, sheet.store.minute, row === 1)
                }
            }
            Row {
                visible: !sheet.denied
                spacing: 6
                Repeater {
                    model: ["M", "T", "W", "T", "F", "S", "S"]
                    delegate: Chip {
                        required property string modelData
                        required property int index
                        objectName: "chip:preprompt-day-" + (index + 1)
                        label: modelData
                        selected: sheet.store !== null && sheet.store.days.indexOf(index + 1) >= 0
                        onPress: {
                            const days = sheet.store.days.slice()
                            const at = days.indexOf(index + 1)
                            if (at >= 0) days.splice(at, 1)
                            else days.push(index + 1)
                            sheet.store.setPrepromptDays(days)
                        }
                    }
                }
            }
            PrimaryButton {
                objectName: "tap:preprompt-accept"
                width: parent.width
                filled: true
                busy: sheet.store !== null && sheet.store.busy
                disabled: busy
                label: sheet.denied ? sheet.t("reminder.openSettings", "Open Settings") : sheet.t("preprompt.cta", "Remind me at {{time}}", { time: sheet.time })
                onPress: sheet.store.acceptPreprompt()
            }
            Tappable {
                testId: "tap:preprompt-later"
                accessibilityLabel: sheet.t("preprompt.later", "Not now")
                disabled: sheet.store !== null && sheet.store.busy
                anchors.horizontalCenter: parent.horizontalCenter
                width: laterText.implicitWidth + 24
                height: 40
                onPress: sheet.store.laterPreprompt()
                Text { id: laterText; anchors.centerIn: parent; text: sheet.t("preprompt.later", "Not now"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
            }
        }
    }
}
