// The takes over the open score: the score's own sound ("Backing Track") with mute and solo, then
// one row per take, newest first, with its name, length, origin, mute, solo and delete. Tapping a
// row makes it the take heard and drawn.
import QtQuick
import Tarvello.Kit
import Tarvello.Recording

Column {
    id: list
    property QtObject rec: null
    objectName: "view:score-take-list"
    visible: rec !== null && rec.takes.length > 0
    spacing: 4

    component MixButton: Tappable {
        id: mix
        property string letter: ""
        property bool on: false
        width: 28; height: 26
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.sm
            color: mix.on ? Theme.colors.accent : "transparent"
            border.width: 1
            border.color: mix.on ? Theme.colors.accent : Theme.colors.border
        }
        Text {
            anchors.centerIn: parent
            text: mix.letter
            color: mix.on ? Theme.colors.textOnAccent : Theme.colors.text
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        width: list.width
        height: 40
        radius: Theme.radius.md
        color: Theme.colors.surfaceAlt
        opacity: list.rec && (list.rec.baseMuted || (list.rec.soloActive && !list.rec.baseSoloed)) ? 0.35 : 1
        Text {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Backing Track"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            MixButton { letter: "M"; testId: "tap:score-base-mute"; accessibilityLabel: "Mute"; on: list.rec && list.rec.baseMuted; onPress: list.rec.toggleMute("__base__") }
            MixButton { letter: "S"; testId: "tap:score-base-solo"; accessibilityLabel: "Solo"; on: list.rec && list.rec.baseSoloed; onPress: list.rec.toggleSolo("__base__") }
        }
    }
    Repeater {
        model: list.rec ? list.rec.takes : []
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            width: list.width
            height: 48
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            border.width: modelData.active ? 1 : 0
            border.color: Theme.colors.accent
            opacity: modelData.dimmed ? 0.35 : 1
            Tappable {
                anchors.fill: parent
                testId: "tap:score-take-" + row.index
                accessibilityLabel: row.modelData.name
                onPress: list.rec.setActiveTake(row.modelData.id)
            }
            Column {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - buttons.width - 24
                spacing: 2
                Text {
                    width: parent.width
                    text: row.modelData.name
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                }
                Row {
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.durationText
                        color: Theme.colors.textDim
                        font.family: Theme.font.tnum
                        font.pixelSize: Theme.font.size.xs
                    }
                    RecordingOriginPill { label: row.modelData.label; multitrack: row.modelData.multitrack; implicitHeight: 18 }
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                MixButton { letter: "M"; testId: "tap:score-take-mute-" + row.index; accessibilityLabel: "Mute"; on: row.modelData.muted; onPress: list.rec.toggleMute(row.modelData.id) }
                MixButton { letter: "S"; testId: "tap:score-take-solo-" + row.index; accessibilityLabel: "Solo"; on: row.modelData.solo; onPress: list.rec.toggleSolo(row.modelData.id) }
                Tappable {
                    width: 28; height: 26
                    testId: "tap:score-take-delete-" + row.index
                    accessibilityLabel: "Delete take"
                    onPress: list.rec.deleteTake(row.modelData.id)
                    Icon { anchors.centerIn: parent; name: "trash"; size: 14; color: Theme.colors.textDim }
                }
            }
        }
    }
}
