// The instrument picker: one row per curated General MIDI instrument, the current one highlighted; a
// tap picks it and closes. A popover hanging from `anchorItem` on the desktop, a sheet on a phone.
//
//   InstrumentPicker { visible: open; title: "Guitar"; current: 25; anchorItem: button
//                      instruments: store.curatedInstruments(); onPick: (p) => ...; onClose: open = false }
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: picker
    property var instruments: []
    property int current: -1
    signal pick(int program)

    desktopVariant: "popover"
    desktopWidth: 380
    maxHeightPct: 72

    Column {
        width: parent ? parent.width : 0
        Repeater {
            model: picker.instruments
            delegate: Tappable {
                id: row
                required property var modelData
                width: parent.width
                height: 40
                testId: "tap:instrument-" + modelData.program
                accessibilityLabel: modelData.label
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius.sm
                    color: row.modelData.program === picker.current ? Theme.colors.surfaceAlt : "transparent"
                    border.width: row.modelData.program === picker.current ? Theme.hairline : 0
                    border.color: Theme.colors.primary
                }
                Text {
                    anchors { left: parent.left; leftMargin: Theme.spacing(2); verticalCenter: parent.verticalCenter }
                    text: row.modelData.label
                    color: row.modelData.program === picker.current ? Theme.colors.primary : Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                }
                onPress: { picker.pick(row.modelData.program); picker.close() }
            }
        }
    }
}
