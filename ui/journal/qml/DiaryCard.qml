// A diary: a note field with Save, then the notes newest first, each with its head line; a long
// press offers to delete a note.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Tour

Card {
    id: card
    property QtObject app: null
    property var notes: []      // [{id, head, body}]
    property string placeholder: ""
    property string inputId: ""
    property string tourAnchor: ""
    property string draft: ""
    // Answers whether a note was made.
    property var save: null
    signal deleteNote(string id)

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function submit() {
        if (draft.trim() === "" || !save) return
        if (save(draft)) { input.value = ""; draft = "" }
        input.focus = false
    }

    Text { text: card.t("journal.diary", "Diary"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
    Input {
        id: input
        objectName: card.inputId
        width: parent.width
        multiline: true
        placeholder: card.placeholder
        onChangeText: (text) => card.draft = text
    }
    PrimaryButton {
        width: parent.width
        label: card.t("common.save", "Save")
        disabled: card.draft.trim() === ""
        onPress: card.submit()
    }
    Column {
        width: parent.width
        spacing: 10
        Tour.anchor: card.tourAnchor
        Repeater {
            model: card.notes
            delegate: Tappable {
                id: note
                required property var modelData
                testId: Kit.id("tap", "note-" + modelData.id)
                accessibilityLabel: modelData.body
                width: parent ? parent.width : 0
                implicitWidth: card.width
                implicitHeight: noteText.implicitHeight + 4
                onLongPress: card.app.alerts.alertFromQml(card.t("journal.diary", "Diary"), note.modelData.body, [
                    { text: card.t("common.cancel", "Cancel"), style: "cancel" },
                    { text: card.t("common.delete", "Delete"), style: "destructive", onPress: () => card.deleteNote(note.modelData.id) }])
                Column {
                    id: noteText
                    width: parent.width
                    spacing: 2
                    Text { text: note.modelData.head; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
                    Text { width: parent.width; text: note.modelData.body; wrapMode: Text.WordWrap; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
                }
            }
        }
    }
}
