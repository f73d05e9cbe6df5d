// One section of a song: its own tempo or the song's, its level, its stored metronome preset (saved
// from the metronome as it is, applied to it at once, also while it plays), its takes and its diary.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Rectangle {
    id: screen
    objectName: "screen:section-detail"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property string sectionId: params.sectionId || ""
    readonly property QtObject actions: app ? app.journal : null
    readonly property bool phoneLandscape: layout ? (layout.landscape === true && layout.isDesktop !== true) : false
    readonly property var page: model.value
    readonly property bool loaded: !!page
    property string keypadFor: ""
    color: Theme.colors.bg

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function navigate(route, p) { if (app && app.navigator) app.navigator.navigate(route, p || {}) }
    function goBack() { if (app && app.navigator) app.navigator.goBack() }
    function alert(title, message, buttons) { app.alerts.alertFromQml(title, message, buttons || []) }

    SectionDetailModel { id: model; sectionId: screen.sectionId }

    function rename() {
        Overlays.promptText({ title: t("sections.rename", "Rename section"), defaultValue: page.name },
                            (text) => { if (text !== null && text !== undefined && text.trim() !== "") actions.renameSection(sectionId, text) })
    }
    function applyPreset() {
        if (!page.preset.valid || !app.sectionChips) return
        // The chips apply the stored preset to the metronome and make the section the active one.
        app.sectionChips.choose(sectionId)
    }
    function recordTake() {
        if (page.recordBackingId !== "") {
            navigate("Recording", { backingId: page.recordBackingId, pieceId: page.pieceId, sectionId: sectionId, rec: true })
            return
        }
        alert(t("journal.recordTake", "Record a take"),
              t("sections.recNeedsBacking", "Recording plays a backing track under the take, and this song has none yet. Add one from the song page and the take is one tap away."), [
            { text: t("common.cancel", "Cancel"), style: "cancel" },
            { text: t("journal.addAudio", "Add audio files"), onPress: () => screen.goBack() }])
    }
    function confirmDelete() {
        alert(t("sections.deleteConfirm", "Delete \"{{name}}\"?", { name: page.name }),
              t("sections.deleteMsg", "The section, its preset and its notes are removed. Its takes stay in Recordings, and the song is not affected."), [
            { text: t("common.cancel", "Cancel"), style: "cancel" },
            { text: t("common.delete", "Delete"), style: "destructive", onPress: () => { actions.deleteSection(sectionId); screen.goBack() } }])
    }

    Text {
        anchors.centerIn: parent
        visible: !screen.loaded
        text: "\u2014"
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xl
    }

    Flickable {
        id: flick
        objectName: "view:section-scroll"
        anchors.fill: parent
        visible: screen.loaded
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }

        Column {
            id: column
            width: Math.min(flick.width - 32, screen.phoneLandscape ? 1100 : 720)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            Item {
                width: parent.width
                height: 40
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 48
                    elide: Text.ElideRight
                    text: screen.page ? screen.page.songTitle : ""
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.md
                }
                Tappable {
                    testId: "tap:rename-section"
                    accessibilityLabel: screen.t("sections.rename", "Rename section")
                    round: true
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    onPress: screen.rename()
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: Theme.colors.surfaceAlt
                        Icon { anchors.centerIn: parent; name: "dots"; size: 18; color: Theme.colors.text }
                    }
                }
            }

            LandscapeColumns {
                id: cols
                width: parent.width
                two: screen.phoneLandscape

                Column {
                    width: cols.columnWidth
                    spacing: 16

                    Card {
                        width: parent.width
                        Text { text: screen.t("sections.tempo", "Tempo"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                        Row {
                            spacing: 10
                            Tappable {
                                testId: "tap:section-tempo-current"
                                accessibilityLabel: screen.t("journal.currentBpmLabel", "Current BPM")
                                implicitWidth: cur.implicitWidth
                                implicitHeight: cur.implicitHeight
                                onPress: screen.keypadFor = "current"
                                Text {
                                    id: cur
                                    objectName: "label:section-tempo-current"
                                    text: screen.page && screen.page.tempo.current !== null ? "\u2669 = " + screen.page.tempo.current : "\u2669 \u2014"
                                    color: screen.page && screen.page.tempo.ownCurrent ? Theme.colors.text : Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.xxl
                                    font.family: Theme.font.tnum
                                }
                            }
                            Tappable {
                                testId: "tap:section-tempo-target"
                                accessibilityLabel: screen.t("journal.targetBpmLabel", "Target BPM")
                                anchors.bottom: parent.bottom
                                implicitWidth: tgt.implicitWidth
                                implicitHeight: tgt.implicitHeight + 6
                                onPress: screen.keypadFor = "target"
                                Text {
                                    id: tgt
                                    text: screen.page ? screen.page.tempo.targetLine : ""
                                    color: screen.page && screen.page.tempo.ownTarget ? Theme.colors.text : Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.md
                                }
                            }
                        }
                        Tappable {
                            testId: "tap:use-song-tempo"
                            accessibilityLabel: screen.t("sections.useSongTempo", "Use the song's tempo")
                            visible: !!screen.page && screen.page.tempo.hasOwn
                            implicitWidth: useSong.implicitWidth
                            implicitHeight: useSong.implicitHeight + 8
                            onPress: screen.actions.useSongTempo(screen.sectionId)
                            Text { id: useSong; anchors.verticalCenter: parent.verticalCenter; text: screen.t("sections.useSongTempo", "Use the song's tempo"); color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm }
                        }
                        Text {
                            objectName: "label:uses-song-tempo"
                            visible: !!screen.page && !screen.page.tempo.hasOwn
                            text: screen.t("sections.usesSongTempo", "Uses the song's tempo")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        PrimaryButton {
                            width: parent.width
                            label: screen.page ? screen.page.tempo.button : ""
                            onPress: screen.keypadFor = "current"
                        }
                    }

                    Card {
                        width: parent.width
                        Text { text: screen.t("sections.progress", "Progress"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        LevelBoxes {
                            width: parent.width
                            boxes: screen.page ? screen.page.boxes : []
                            shown: screen.page ? screen.page.level : 0
                            onTapBox: (n) => screen.actions.tapSectionLevel(screen.sectionId, screen.page.level, n)
                        }
                    }

                    Card {
                        width: parent.width
                        Text { text: screen.t("sections.preset", "Metronome preset"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text {
                            objectName: "label:preset-line"
                            visible: !!screen.page && screen.page.preset.valid
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.page && screen.page.preset.valid ? screen.page.preset.line : ""
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.sm
                        }
                        Text {
                            visible: !!screen.page && screen.page.preset.valid && screen.page.preset.trainer !== ""
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.page && screen.page.preset.valid ? screen.page.preset.trainer : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Text {
                            objectName: "label:preset-saved"
                            visible: !!screen.page && screen.page.preset.valid && screen.page.preset.saved !== ""
                            text: screen.page && screen.page.preset.valid ? screen.page.preset.saved : ""
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                        Text {
                            visible: !!screen.page && !screen.page.preset.valid
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.t("sections.noPreset", "Set the metronome up the way this section needs it, then save it here.")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        // Side by side where both labels fit, else one under the other.
                        Grid {
                            id: presetButtons
                            width: parent.width
                            columns: width < 440 ? 1 : 2
                            spacing: 8
                            readonly property real cell: columns === 1 ? width : (width - 8) / 2
                            PrimaryButton {
                                width: presetButtons.cell
                                filled: true
                                label: screen.t("sections.savePreset", "Save current setup")
                                onPress: screen.actions.savePreset(screen.sectionId)
                            }
                            PrimaryButton {
                                width: presetButtons.cell
                                label: screen.t("sections.applyPreset", "Apply")
                                disabled: !screen.page || !screen.page.preset.valid
                                opacity: disabled ? 0.4 : 1
                                onPress: screen.applyPreset()
                            }
                        }
                        Text {
                            visible: !!screen.page && screen.page.preset.valid
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.t("sections.applyHint", "Applying a section changes the metronome right away, even while it is playing.")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.xs
                        }
                    }
                }

                Column {
                    width: cols.columnWidth
                    spacing: 16
                    Card {
                        width: parent.width
                        Text { text: screen.t("studio.recordings", "Recordings"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                        Text {
                            visible: !!screen.page && screen.page.takes.length === 0
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.t("sections.noTakes", "Nothing recorded on this section yet.")
                            color: Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                        }
                        Repeater {
                            model: screen.page ? screen.page.takes : []
                            delegate: Tappable {
                                id: take
                                required property var modelData
                                testId: modelData.action
                                accessibilityLabel: modelData.name
                                width: parent ? parent.width : 0
                                implicitWidth: cols.columnWidth
                                implicitHeight: 44
                                onPress: screen.navigate("Projects", { openTakeId: modelData.id })
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text { text: take.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                    Text { text: take.modelData.line; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                                }
                            }
                        }
                        PrimaryButton {
                            width: parent.width
                            filled: true
                            accessibilityLabel: screen.t("journal.recordTake", "Record a take")
                            label: "\u25CF  " + screen.t("journal.recordTake", "Record a take")
                            onPress: screen.recordTake()
                        }
                    }
                    DiaryCard {
                        width: parent.width
                        app: screen.app
                        inputId: "input:section-note"
                        placeholder: screen.t("sections.addNote", "Add a note about this section\u2026")
                        notes: screen.page ? screen.page.notes : []
                        save: (text) => screen.actions.addNote(screen.page.pieceId, text, screen.sectionId)
                        onDeleteNote: (id) => screen.actions.deleteNote(id)
                    }
                }
            }

            Tappable {
                testId: "tap:delete-section"
                accessibilityLabel: screen.t("sections.delete", "Delete section")
                width: parent.width
                implicitWidth: column.width
                implicitHeight: 44
                onPress: screen.confirmDelete()
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon { name: "trash"; size: 18; color: Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: screen.t("sections.delete", "Delete section"); color: Theme.colors.bad; font.pixelSize: Theme.font.size.md }
                }
            }
        }
    }

    NumPadModal {
        objectName: "dialog:section-keypad"
        visible: screen.keypadFor !== "" && screen.loaded
        title: screen.keypadFor === "target" ? screen.t("journal.targetBpmLabel", "Target BPM") : screen.t("journal.currentBpmLabel", "Current BPM")
        initial: screen.page ? String(screen.keypadFor === "target" ? screen.page.tempo.keypadTarget : screen.page.tempo.keypadCurrent) : ""
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => { screen.actions.typeSectionTempo(screen.sectionId, screen.keypadFor, text); screen.keypadFor = "" }
        onClose: screen.keypadFor = ""
    }
}
