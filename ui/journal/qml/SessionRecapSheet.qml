// The recap after a stretch of practice: minutes today, what was practised, a tempo record, and the
// offer of a daily reminder. Held back while the tour runs or a plan recap waits, which goes first.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Item {
    id: sheet
    property QtObject app: null
    readonly property QtObject recaps: app ? app.sessionRecap || null : null
    readonly property QtObject planRun: app ? app.planRun || null : null
    readonly property QtObject settings: app ? app.settings || null : null
    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool tourIdle: !tour || tour.phase === "idle"
    readonly property bool planRecapWaits: planRun !== null && planRun.recap !== null && planRun.recap !== undefined
    readonly property var recap: recaps && recaps.hasPending ? recaps.pending : null
    readonly property bool shown: recap !== null && tourIdle && !planRecapWaits
    readonly property bool remindersOn: settings ? settings.reminderEnabled === true : false
    readonly property string time: PlanRules.fmtReminderTime(settings ? settings.reminderHour : 19, settings ? settings.reminderMinute : 0)

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    onShownChanged: if (shown && app) app.noteRecapShown()

    AdaptiveSheet {
        objectName: "view:session-recap"
        visible: sheet.shown
        desktopWidth: 380
        maxHeightPct: 92
        title: ""
        onClose: sheet.recaps.dismiss()

        Row {
            spacing: 10
            Rectangle {
                width: 28; height: 28; radius: 14
                color: Qt.rgba(0.29, 0.87, 0.5, 0.15)
                anchors.verticalCenter: parent.verticalCenter
                Icon { anchors.centerIn: parent; name: "check"; size: 16; color: Theme.colors.good }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.recap && sheet.recap.state === "first" ? sheet.t("recap.titleFirst", "First session done") : sheet.t("recap.title", "Session complete")
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.Bold
            }
        }
        Text {
            text: !sheet.recap ? "" : sheet.recap.state === "first" ? sheet.t("recap.subFirst", "That's day one, in the books.")
                  : sheet.recap.state === "auto" ? sheet.t("recap.subAuto", "Saved automatically when you stepped away.")
                  : sheet.t("recap.subStop", "Logged to your journal.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        Row {
            spacing: 8
            Text {
                objectName: "label:recap-minutes"
                text: sheet.recap ? String(sheet.recap.minutes) : ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.hero
                font.weight: Font.Light
            }
            Text { anchors.baseline: parent.children[0].baseline; text: sheet.t("recap.min", "min"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg }
        }
        Text { text: sheet.t("recap.practicedToday", "Practiced today"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        Repeater {
            model: sheet.recap ? sheet.recap.chips : []
            delegate: Row {
                required property var modelData
                spacing: 10
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: modelData.icon === "wave" ? "waveform" : modelData.icon === "rec" ? "record" : modelData.icon
                    size: 18
                    color: modelData.icon === "note" ? Theme.colors.primary : Theme.colors.textDim
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.icon === "metronome" ? sheet.t("recap.toolMetronome", "Metronome")
                          : modelData.icon === "wave" ? sheet.t("recap.toolPlayalong", "Play along")
                          : modelData.icon === "rec" ? sheet.t("recap.toolRec", "Recording") : modelData.label
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                }
                Text { visible: modelData.value !== ""; anchors.verticalCenter: parent.verticalCenter; text: modelData.value; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
            }
        }
        Column {
            visible: !!sheet.recap && !!sheet.recap.win
            width: parent ? parent.width : 340
            spacing: 4
            Row {
                spacing: 8
                Icon { name: "bolt"; size: 18; color: Theme.colors.primary }
                Text { text: sheet.t("recap.winTempo", "Fastest tempo yet"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                readonly property var win: sheet.recap ? sheet.recap.win : null
                text: !win ? "" : win.pieceTitle !== ""
                      ? sheet.t("recap.winTempoOn", "{{bpm}} BPM on {{song}} \u2014 up from {{prev}} last time.", { bpm: win.bpm, song: win.pieceTitle, prev: win.previousBpm })
                      : sheet.t("recap.winTempoBare", "{{bpm}} BPM \u2014 up from {{prev}} last time.", { bpm: win.bpm, prev: win.previousBpm })
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
        }
        Text {
            visible: !!sheet.recap && sheet.recap.state === "first"
            width: parent ? parent.width : 340
            wrapMode: Text.Wrap
            text: sheet.t("recap.encFirst", "Every stat starts today. Tomorrow you'll have a number to beat.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Rectangle { width: parent ? parent.width : 340; height: Theme.hairline; color: Theme.colors.border }
        Column {
            visible: sheet.app !== null && sheet.app.notificationsSupported === true
            width: parent ? parent.width : 340
            spacing: 8
            Text { text: sheet.t("recap.bridgeTitle", "Same time tomorrow?"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.remindersOn ? sheet.t("recap.bridgeSet", "Reminder set for {{time}} \u2713", { time: sheet.time })
                                        : sheet.t("recap.bridgeSub", "One tap \u2014 we'll nudge you at {{time}}.", { time: sheet.time })
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            PrimaryButton {
                objectName: "tap:recap-remind"
                visible: !sheet.remindersOn
                width: parent.width
                icon: "bell"
                label: sheet.t("recap.remind", "Remind me at {{time}}", { time: sheet.time })
                onPress: {
                    sheet.app.track("recap_reminder_tapped", { hour: sheet.settings.reminderHour, minute: sheet.settings.reminderMinute, already_on: sheet.remindersOn })
                    sheet.recaps.dismiss()
                    const nav = sheet.app.navigator
                    if (nav && nav.isReady !== false) nav.navigate("Settings", {})
                }
            }
        }
        PrimaryButton {
            objectName: "tap:recap-done"
            width: parent ? parent.width : 340
            filled: true
            label: sheet.t("common.done", "Done")
            onPress: sheet.recaps.dismiss()
        }
    }
}
