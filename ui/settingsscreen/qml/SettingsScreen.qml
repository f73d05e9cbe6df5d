// The Settings screen: metronome sound and count-in, audio, recording, practice goal, daily
// reminder, privacy, files, backup and the About card.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Devices

Rectangle {
    id: screen
    objectName: "screen:settings"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})  // the route's parameters
    readonly property QtObject model: app ? app.settingsScreen : null
    readonly property QtObject prefs: app ? app.settings : null
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject audio: app ? app.audioSection : null
    readonly property var metronome: transport ? transport.metronome : ({})
    readonly property bool twoColumns: layout ? (layout.landscape === true && layout.isDesktop !== true) : false
    readonly property var route: audio ? audio.route : ({})
    property bool soundSheet: false
    property bool goalSheet: false
    property bool noticesSheet: false
    property int goalHours: 0
    property int goalMinutes: 0
    readonly property bool restoreRunning: model ? model.restoreProgress >= 0 : false
    color: Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function alert(title, message, buttons) { app.alerts.alertFromQml(title, message, buttons || []) }

    // The custom click sampler, from the sound sheet.
    function uploadSample() {
        if (model) model.setPreviewing(false)
        soundSheet = false
        if (app && app.navigator) app.navigator.navigate("ClickSample")
    }

    Component.onCompleted: if (model) { model.readFolders(); model.checkReminders() }
    Component.onDestruction: if (model) model.setPreviewing(false)
    onSoundSheetChanged: if (!soundSheet && model) model.setPreviewing(false)
    onFocusedChanged: if (!focused && model) model.setPreviewing(false)

    Connections {
        target: screen.model
        function onNotice(n) {
            if (n.kind === "toast") {
                screen.app.toasts.showFromQml({ tone: "ok", title: n.title, detail: n.detail,
                    action: { label: screen.t("studio.daw.exportReveal", "Reveal in file manager"), onPress: () => screen.model.revealPath(n.path) } })
            } else {
                screen.alert(n.title, n.message)
            }
        }
        function onReminderUnavailable(text) { screen.alert("Tarvello", text) }
        function onReminderDenied() {
            screen.alert("Tarvello", screen.t("reminder.denied", "Notifications are turned off for Tarvello. Enable them in the system Settings first."), [
                { text: screen.t("common.cancel", "Cancel"), style: "cancel" },
                { text: screen.t("reminder.openSettings", "Open Settings"), onPress: () => screen.model.openNotificationSettings() }])
        }
        function onRestoreConfirm(title, body) {
            screen.alert(title, body, [
                { text: screen.t("common.cancel", "Cancel"), style: "cancel", onPress: () => screen.model.cancelRestore() },
                { text: screen.t("settings.backupRestoreConfirmAction", "Restore"), style: "destructive", onPress: () => screen.model.applyRestore() }])
        }
    }

    Flickable {
        id: flick
        objectName: "view:settings-scroll"
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        ScrollIndicator { flickable: flick }
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: page
            width: Math.min(flick.width - 32, screen.twoColumns ? 1100 : 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 12
            Text {
                objectName: "label:settings-title"
                text: screen.t("settings.title", "Settings")
                color: Theme.colors.text
                font.pixelSize: Kit.metrics.titleSize
                font.weight: Font.Bold
            }
            Flow {
                width: parent.width
                spacing: 16
                Column {
                    id: leftGroup
                    width: screen.twoColumns ? (page.width - 16) / 2 : page.width
                    spacing: 8

                    // Metronome
                    SectionTitle { text: screen.t("settings.secMetronome", "Metronome") }
                    Card {
                        width: parent.width
                        Tour.anchor: "settingsMetronome"
                        SelectRow {
                            testId: "tap:metronome-sound"
                            label: screen.t("settings.metronomeSound", "Metronome sound")
                            value: screen.model ? screen.model.soundName : ""
                            onPress: screen.soundSheet = true
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.countInLabel", "Count-in")
                            Toggle {
                                accessibilityLabel: screen.t("settings.countInLabel", "Count-in")
                                value: screen.metronome.countIn === true
                                onValueChange: (v) => screen.transport.setMetronome({ countIn: v })
                            }
                        }
                        RadioRow {
                            visible: screen.metronome.countIn === true
                            label: screen.t("settings.countInVoice", "Voice")
                            selected: screen.metronome.countInMode !== "sticks"
                            onPress: screen.transport.setMetronome({ countInMode: "voice" })
                        }
                        RadioRow {
                            visible: screen.metronome.countIn === true
                            label: screen.t("settings.countInSticks", "Sticks")
                            selected: screen.metronome.countInMode === "sticks"
                            onPress: screen.transport.setMetronome({ countInMode: "sticks" })
                        }
                        Hint { text: screen.t("settings.countInHint2", "Counts one bar before the click or drum starts.") }
                    }

                    AudioSettingsSection { audio: screen.audio; model: screen.model; focused: screen.focused }

                    // Recording
                    SectionTitle { text: screen.t("settings.secRecording", "Recording") }
                    Card {
                        width: parent.width
                        SettingRow {
                            label: screen.t("settings.recCountIn", "Recording count-in (2s)")
                            Toggle {
                                accessibilityLabel: "recording count-in"
                                value: screen.prefs ? screen.prefs.recordCountIn : false
                                onValueChange: (v) => screen.model.setRecordCountIn(v)
                            }
                        }
                        Hint { text: screen.t("settings.recCountInHint", "A short countdown before recording starts, so you have time to get back on the instrument.") }
                        Divider { visible: routeRow.visible }
                        SettingRow {
                            id: routeRow
                            objectName: "row:audio-output-route"
                            visible: screen.route.output !== undefined && screen.route.output !== ""
                            label: screen.t("settings.route", "Audio output")
                            Text {
                                objectName: "label:route-output"
                                text: screen.route.output || ""
                                width: Math.min(implicitWidth, routeRow.width * 0.55)
                                elide: Text.ElideRight
                                color: Theme.colors.text
                                font.pixelSize: Theme.font.size.sm
                                font.weight: Font.DemiBold
                            }
                        }
                        Hint {
                            visible: screen.route.isBluetooth === true
                            warning: true
                            text: screen.t("settings.routeBtWarning", "Bluetooth output detected. Record-to-click is unreliable over Bluetooth (high, variable latency) — use the speaker or a wired output.")
                        }
                        Hint {
                            visible: routeRow.visible && screen.route.wiredUnknown === true
                            text: screen.t("settings.routeWiredUnknown", "This platform can't tell wired headphones from speakers — Play Along asks you before recording an overdub.")
                        }
                    }

                    // Practice
                    SectionTitle { text: screen.t("settings.secPractice", "Practice") }
                    Card {
                        width: parent.width
                        SettingRow {
                            label: screen.t("settings.weeklyGoal", "Weekly practice goal")
                            sub: screen.prefs && screen.model ? (screen.prefs.weeklyGoalMinutes, screen.model.goalSummary()) : ""
                            Chip {
                                label: screen.t("settings.setGoal", "Set")
                                onPress: {
                                    const start = screen.model.goalSheetStart()
                                    screen.goalHours = start.hours
                                    screen.goalMinutes = start.minutes
                                    screen.goalSheet = true
                                }
                            }
                        }
                    }

                    // Daily reminder
                    SectionTitle { visible: reminderCard.visible; text: screen.t("settings.secReminder", "Daily reminder") }
                    Card {
                        id: reminderCard
                        width: parent.width
                        visible: screen.model ? screen.model.remindersSupported : false
                        SettingRow {
                            label: screen.t("reminder.toggle", "Practice reminder")
                            Toggle {
                                accessibilityLabel: screen.t("reminder.toggle", "Practice reminder")
                                value: screen.prefs ? screen.prefs.reminderEnabled : false
                                onValueChange: (v) => screen.model.switchReminder(v)
                            }
                        }
                        PracticeTimePicker {
                            visible: screen.prefs ? screen.prefs.reminderEnabled : false
                            anchors.horizontalCenter: parent.horizontalCenter
                            height: visible ? 160 : 0
                            model: screen.model
                            hour: screen.prefs ? screen.prefs.reminderHour : 19
                            minute: screen.prefs ? screen.prefs.reminderMinute : 0
                        }
                        WeekdayPicker {
                            visible: screen.prefs ? screen.prefs.reminderEnabled : false
                            days: screen.prefs ? screen.prefs.reminderWeekdays : []
                            onToggle: (day) => screen.model.toggleWeekday(day)
                        }
                        Hint { text: screen.t("reminder.hint", "One nudge a day at your practice time.") }
                        Text {
                            objectName: "label:reminder-problem"
                            visible: text !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: screen.model ? screen.model.reminderProblem : ""
                            color: Theme.colors.bad
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                }

                Column {
                    id: rightGroup
                    width: leftGroup.width
                    spacing: 8

                    // Privacy
                    SectionTitle { text: screen.t("settings.secPrivacy", "Privacy") }
                    Card {
                        width: parent.width
                        SettingRow {
                            label: screen.t("settings.analyticsToggle", "Help improve the app")
                            Toggle {
                                accessibilityLabel: "help improve the app"
                                value: screen.model ? screen.model.analyticsEnabled : false
                                onValueChange: (v) => screen.model.setAnalyticsEnabled(v)
                            }
                        }
                        Hint { text: screen.t("settings.analyticsHint", "Anonymous usage statistics only — which features get used, never who you are. No personal data, no tracking across apps.") }
                    }

                    // Files
                    SectionTitle { visible: filesCard.visible; text: screen.t("settings.filesTitle", "Files") }
                    Card {
                        id: filesCard
                        width: parent.width
                        visible: screen.model ? screen.model.canChooseFolders : false
                        SettingRow {
                            label: screen.t("settings.exportFolder", "Export folder")
                            sub: screen.model ? screen.model.exportFolder : ""
                            subIsPath: true
                            Chip { objectName: "chip:change-export-folder"; label: screen.t("settings.folderChange", "Change…"); onPress: screen.model.changeFolder("export") }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.backupFolder", "Backup folder")
                            sub: screen.model ? screen.model.backupFolder : ""
                            subIsPath: true
                            Chip { objectName: "chip:change-backup-folder"; label: screen.t("settings.folderChange", "Change…"); onPress: screen.model.changeFolder("backup") }
                        }
                        Hint { text: screen.t("settings.foldersHint", "Every export and backup goes straight into these folders — no dialog each time. The folder is changed here, and the confirmation shows the file in the file manager.") }
                    }

                    // Backup
                    SectionTitle { text: screen.t("settings.backupTitle", "Backup") }
                    Card {
                        width: parent.width
                        Tour.anchor: "settingsBackup"
                        SettingRow {
                            label: screen.t("settings.backupNow", "Back up now")
                            disabled: screen.model ? screen.model.restoring : false
                            sub: screen.model ? (screen.prefs ? screen.prefs.lastBackupAt : 0, screen.model.lastBackupLine) : ""
                            Chip {
                                objectName: "chip:back-up"
                                label: screen.model && screen.model.backingUp ? "\u2026" : screen.t("settings.backupAction", "Back up")
                                onPress: screen.model.backUp()
                            }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.backupRestore", "Restore from backup")
                            sub: screen.t("settings.backupRestoreSub", "Bring back what a backup file knows")
                            Chip {
                                objectName: "chip:restore"
                                label: screen.model && screen.model.restoring ? "\u2026" : screen.t("settings.backupRestoreAction", "Restore")
                                onPress: screen.model.pickRestore()
                            }
                        }
                        // The share of the file read, then of its rows written.
                        Rectangle {
                            objectName: "progress:restore"
                            visible: screen.restoreRunning
                            width: parent.width
                            height: 6
                            radius: 3
                            color: Theme.colors.surfaceAlt
                            Accessible.role: Accessible.ProgressBar
                            Accessible.name: screen.t("settings.backupRestore", "Restore from backup")
                            property real value: screen.model ? Math.max(0, screen.model.restoreProgress) : 0
                            Rectangle {
                                width: parent.width * parent.value
                                height: parent.height
                                radius: parent.radius
                                color: Theme.colors.primary
                            }
                        }
                        Hint { text: screen.t("settings.backupExplain", "Saves your songs, practice log, diary and homework as one file you can keep on another drive or in a folder you sync. Recordings, scores and backing tracks are not in it — those stay on this device.") }
                    }

                    // About
                    SectionTitle { text: screen.t("settings.about", "About") }
                    Card {
                        width: parent.width
                        SettingRow {
                            label: screen.t("settings.replayTour", "Replay the tour")
                            Chip { objectName: "chip:replay-tour"; label: screen.t("settings.replayTourAction", "Start"); onPress: screen.model.replayTour() }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.shortcuts", "Keyboard shortcuts")
                            sub: "Ctrl+S"
                            Chip { objectName: "chip:view-shortcuts"; label: screen.t("settings.view", "View"); onPress: screen.model.openShortcuts() }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.userGuide", "User guide")
                            Chip { objectName: "chip:view-user-guide"; label: screen.t("settings.view", "View"); onPress: screen.model.openUserGuide() }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.contactSupport", "Contact support")
                            sub: screen.t("settings.supportSub", "We appreciate your feedback")
                            Chip { label: screen.t("settings.writeAction", "Write"); onPress: screen.model.contactSupport() }
                        }
                        Hint { text: screen.model ? screen.model.supportHint : "" }
                        Divider {}
                        Tappable {
                            testId: "tap:version"
                            accessibilityLabel: screen.t("settings.version", "Version")
                            width: parent.width
                            implicitHeight: Math.max(44, versionText.implicitHeight + 12)
                            Text { anchors.verticalCenter: parent.verticalCenter; text: screen.t("settings.version", "Version"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                            Text {
                                id: versionText
                                objectName: "label:version"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, parent.width * 0.6)
                                horizontalAlignment: Text.AlignRight
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                text: screen.model ? screen.model.versionLabel : ""
                                color: Theme.colors.textDim
                                font.pixelSize: Theme.font.size.sm
                            }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("settings.language", "Language")
                            Text { text: "English"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("pro.privacy", "Privacy Policy")
                            Chip { objectName: "chip:view-privacy"; label: screen.t("settings.view", "View"); onPress: screen.model.openPrivacy() }
                        }
                        Divider {}
                        SettingRow {
                            label: screen.t("pro.terms", "Terms of Use")
                            Chip { objectName: "chip:view-terms"; label: screen.t("settings.view", "View"); onPress: screen.model.openTerms() }
                        }
                        Tappable {
                            testId: "tap:open-source-licenses"
                            accessibilityLabel: screen.t("settings.licenses", "Open-source licenses")
                            implicitWidth: licText.implicitWidth
                            implicitHeight: licText.implicitHeight + 8
                            onPress: screen.noticesSheet = true
                            Text { id: licText; text: screen.t("settings.licenses", "Open-source licenses"); font.underline: true; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                        }
                        Hint { text: screen.t("settings.nativeNote", "Sound runs on the program's own audio engine.") }
                        Hint { text: screen.t("settings.trademarks", "Guitar Pro is a trademark of Arobas Music. iReal Pro is a trademark of Technimo LLC. Tarvello is not affiliated with either.") }
                    }
                }
            }
        }
    }

    // Metronome sound sheet
    AdaptiveSheet {
        visible: screen.soundSheet
        title: screen.t("settings.metronomeSound", "Metronome sound")
        onClose: screen.soundSheet = false
        Item {
            width: parent ? parent.width : 300
            height: 44
            Tappable {
                testId: "tap:sound-preview"
                accessibilityLabel: screen.model && screen.model.previewing ? screen.t("settings.stopPreview", "Stop preview") : screen.t("settings.previewSound", "Preview sound")
                round: true
                size: 40
                anchors.right: parent.right
                onPress: screen.model.setPreviewing(!screen.model.previewing)
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: Theme.colors.surfaceAlt
                    border.width: 1
                    border.color: Theme.colors.border
                    Icon { anchors.centerIn: parent; name: screen.model && screen.model.previewing ? "stop" : "play"; size: 18; color: Theme.colors.text }
                }
            }
        }
        Repeater {
            model: screen.model ? screen.model.builtInSounds : []
            delegate: RadioRow {
                required property var modelData
                label: modelData.name
                selected: screen.metronome.soundId === modelData.id
                onPress: screen.model.chooseSound(modelData.id)
            }
        }
        Repeater {
            model: screen.model ? screen.model.clickSamples : []
            delegate: RadioRow {
                id: sampleRow
                required property var modelData
                label: modelData.name
                selected: screen.metronome.soundId === "custom" && screen.metronome.customSoundPath === modelData.path
                onPress: screen.model.chooseSample(modelData.id)
                onLongPress: sampleMenu()
                function sampleMenu() {
                    screen.alert(modelData.name, "", [
                        { text: screen.t("settings.renameClick", "Rename"), onPress: () => Overlays.promptText(
                              { title: screen.t("settings.renameClick", "Rename click"), defaultValue: modelData.name },
                              (text) => { if (text !== null) screen.model.renameSample(modelData.id, text) }) },
                        { text: screen.t("common.delete", "Delete"), style: "destructive", onPress: () => screen.alert(screen.t("settings.deleteClick", "Delete this click?"), "", [
                              { text: screen.t("common.cancel", "Cancel"), style: "cancel" },
                              { text: screen.t("common.delete", "Delete"), style: "destructive", onPress: () => screen.model.deleteSample(modelData.id) }]) },
                        { text: screen.t("common.cancel", "Cancel"), style: "cancel" }])
                }
                trailing: Component {
                    Tappable {
                        testId: "tap:more-" + Kit.id("x", sampleRow.modelData.name).slice(2)
                        accessibilityLabel: "More"
                        round: true
                        size: 32
                        onPress: sampleRow.sampleMenu()
                        Text { text: "\u22ef"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg }
                    }
                }
            }
        }
        Tappable {
            testId: "tap:upload-sample"
            accessibilityLabel: screen.t("settings.uploadSample", "Upload your sample")
            width: parent ? parent.width : 300
            height: Math.max(Kit.metrics.btnH, 46)
            onPress: screen.uploadSample()
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: Theme.colors.primary
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "share"; size: 18; color: Theme.colors.primary }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.t("settings.uploadSample", "Upload your sample")
                        color: Theme.colors.primary
                        font.pixelSize: Kit.metrics.bodySize
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    // Weekly goal sheet
    AdaptiveSheet {
        visible: screen.goalSheet
        title: screen.t("settings.weeklyGoal", "Weekly practice goal")
        avoidKeyboard: true
        onClose: screen.goalSheet = false
        Hint { text: screen.t("settings.weeklyGoalExplain", "Set how many hours and minutes you want to practice each week.") }
        Row {
            spacing: 16
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            Stepper {
                label: screen.t("journal.goalHours", "Hours")
                value: screen.goalHours
                onDec: screen.goalHours = screen.model.stepHours(screen.goalHours, -1)
                onInc: screen.goalHours = screen.model.stepHours(screen.goalHours, 1)
            }
            Stepper {
                label: screen.t("journal.goalMinutes", "Minutes")
                value: screen.goalMinutes
                onDec: screen.goalMinutes = screen.model.stepMinutes(screen.goalMinutes, -1)
                onInc: screen.goalMinutes = screen.model.stepMinutes(screen.goalMinutes, 1)
            }
        }
        Text {
            objectName: "label:goal-preview"
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            text: screen.t("journal.goalPreview", "That's {{span}} a week", { span: screen.model ? screen.model.fmtMinutes(screen.goalHours * 60 + screen.goalMinutes) : "" })
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        PrimaryButton {
            width: parent ? parent.width : 300
            filled: true
            label: screen.t("common.save", "Save")
            onPress: { screen.model.saveWeeklyGoal(screen.goalHours, screen.goalMinutes); screen.goalSheet = false }
        }
        Tappable {
            testId: "tap:goal-turn-off"
            accessibilityLabel: screen.t("journal.goalTurnOff", "Turn off")
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            implicitWidth: offText.implicitWidth
            implicitHeight: offText.implicitHeight + 12
            onPress: { screen.model.saveWeeklyGoal(0, 0); screen.goalSheet = false }
            Text { id: offText; anchors.centerIn: parent; text: screen.t("journal.goalTurnOff", "Turn off"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
        }
    }

    // Open-source notices
    AdaptiveSheet {
        visible: screen.noticesSheet
        title: screen.t("settings.licensesTitle", "Open-source licenses")
        maxHeightPct: 85
        onClose: screen.noticesSheet = false
        Flickable {
            id: noticesScroll
            objectName: "view:notices"
            width: parent ? parent.width : 400
            height: Math.min(460, notices.implicitHeight)
            contentHeight: notices.implicitHeight
            clip: true
            ScrollIndicator { flickable: noticesScroll }
            Column {
                id: notices
                width: parent.width
                spacing: 24
                Repeater {
                    model: screen.model ? screen.model.licenseSections : []
                    delegate: Column {
                        required property var modelData
                        width: notices.width
                        spacing: 4
                        Text { text: modelData.heading; font.weight: Font.Bold; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: modelData.text; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    }
                }
                Text { width: parent.width; wrapMode: Text.WordWrap; text: screen.model ? screen.model.lgplNote : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
            }
        }
    }
}
