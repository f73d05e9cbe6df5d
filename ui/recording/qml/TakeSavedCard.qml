// The card shown right after a take is saved: its duration, its name, the song it is filed under,
// and the discard with its confirmation. The host keeps the take and answers the events.
import QtQuick
import Tarvello.Kit
import Tarvello.Recording

Item {
    id: card
    property var take: null            // {id, uri, name, durationSec, pieceId, writeFailed}
    property var songs: []             // [{id, title}]; the first six are shown
    property var songId: null
    property var formatDuration: function(sec) { return TakeTexts.length(sec) }
    property string testIdSuffix: ""
    property bool confirming: false
    signal changeName(string name)
    signal close(bool done)
    signal discard()
    signal dismissed()
    signal pickSong(var id)
    signal createSong(string title)

    readonly property bool open: take !== null && take !== undefined
    // The take file could not be written: the take is in memory, its crash-safe copy on disk.
    readonly property bool unsaved: open && take.writeFailed === true
    onOpenChanged: if (!open) { confirming = false; dismissed() }

    AdaptiveSheet {
        id: sheet
        visible: card.open
        title: card.unsaved ? "Recording not saved to disk" : "Recording saved"
        desktopWidth: 320
        objectName: "tap:backdrop-take-saved" + card.testIdSuffix
        onClose: card.close(false)

        Row {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            Text {
                objectName: "take-saved-duration"
                width: parent.width - trash.width - parent.spacing
                text: card.open ? card.formatDuration(card.take.durationSec) : ""
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                anchors.verticalCenter: parent.verticalCenter
            }
            Tappable {
                id: trash
                testId: "tap:take-discard" + card.testIdSuffix
                accessibilityLabel: "Discard take"
                round: true
                size: 32
                onPress: card.confirming = true
                Icon { x: 7; y: 7; name: "trash"; size: 18; color: Theme.colors.bad }
            }
        }
        Text {
            objectName: "take-saved-unsaved"
            visible: card.unsaved
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "The take could not be written to disk. It plays until Tarvello quits; its crash-safe copy stays in the recordings folder and comes back as this take at the next start with free space."
            color: Theme.colors.bad
            font.pixelSize: Theme.font.size.xs
        }
        Input {
            width: parent ? parent.width : 0
            objectName: "input:take-name" + card.testIdSuffix
            placeholder: "Takes"
            value: card.open ? card.take.name : ""
            onChangeText: (text) => card.changeName(text)
        }
        SectionTitle { text: "Save to song" }
        Flow {
            width: parent ? parent.width : 0
            spacing: Theme.spacing(1)
            Chip {
                label: "+ " + "Add song"
                onPress: Overlays.promptText({ title: "Name the song", defaultValue: "Untitled" }, function(text) {
                    if (text === null) return
                    const title = String(text).trim()
                    if (title !== "") card.createSong(title)
                })
            }
            Repeater {
                model: (card.songs || []).slice(0, 6)
                Chip {
                    required property var modelData
                    label: modelData.title || ""
                    selected: card.songId !== null && card.songId === modelData.id
                    onPress: card.pickSong(selected ? null : modelData.id)
                }
            }
        }
        PrimaryButton {
            width: parent ? parent.width : 0
            label: "Done"
            filled: true
            onPress: card.close(true)
        }
    }
    ConfirmDialog {
        visible: card.open && card.confirming
        title: "Discard this take?"
        message: "The recording and its file are deleted right away."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { card.confirming = false; card.discard() }
        onCancel: card.confirming = false
    }
}
