// The twelve keys the chart can be read in, in pitch order from its written key: each row the key's
// name and its distance ("original", "+2", "-5"); the row of the current transposition lit. Picking
// a row sets the transposition (-5 to +6) and closes. A popover on the desktop, at most 72 % high.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: picker
    property QtObject store: null
    readonly property var rows: store && visible ? store.keyRows() : []
    signal pick(int semitones)

    title: "Key"
    desktopVariant: "popover"
    maxHeightPct: 72
    desktopWidth: 260

    Column {
        width: 230
        spacing: 2
        Repeater {
            model: picker.rows
            delegate: Tappable {
                id: row
                required property var modelData
                readonly property bool current: picker.store && picker.store.transposition === modelData.semitones
                width: parent.width
                height: 38
                testId: "tap:chart-key-" + modelData.semitones
                accessibilityLabel: modelData.name
                onPress: picker.pick(modelData.semitones)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius.md
                    color: row.current ? Theme.colors.surfaceAlt : "transparent"
                    border.width: row.current ? 1 : 0
                    border.color: Theme.colors.primary
                }
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    color: row.current ? Theme.colors.primary : Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    text: row.modelData.note
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                    font.family: Theme.font.tnum
                }
            }
        }
    }
}
