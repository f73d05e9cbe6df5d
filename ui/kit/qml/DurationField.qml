// A duration in whole minutes (or -1 for none) on a row; its editor offers the presets within
// min..max and a wheel of every minute. Opening changes nothing.
import QtQuick
import Tarvello.Kit

FieldRow {
    id: field
    property int minutes: -1
    property int min: 5
    property int max: 240
    property bool clearable: false
    property bool editing: false
    property int working: 60
    signal change(int minutes)
    signal clearValue()
    value: minutes >= 0 ? FieldFormats.fmtMinutes(minutes) : ""
    onPress: {
        field.working = Math.max(field.min, Math.min(field.max, field.minutes >= 0 ? field.minutes : 60))
        field.editing = true
    }
    function pick(m) {
        field.working = Math.max(field.min, Math.min(field.max, m))
        field.change(field.working)
    }

    AdaptiveSheet {
        visible: field.editing
        title: field.label
        desktopVariant: "popover"
        anchorItem: field.anchorItem
        desktopWidth: 320
        onClose: field.editing = false
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: FieldFormats.durationPresets(field.min, field.max)
                Chip { required property int modelData; label: FieldFormats.fmtMinutes(modelData); selected: modelData === field.working; onPress: field.pick(modelData) }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            NumberWheel {
                width: 110; accessibilityLabel: "Minutes"
                count: field.max - field.min + 1
                value: field.working - field.min
                format: (r) => String(r + field.min)
                onChange: (r) => field.pick(r + field.min)
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "MIN"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 1.5 }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: FieldFormats.fmtMinutes(field.working)
            color: Theme.colors.primary
            font.pixelSize: Theme.font.size.md
            font.weight: Font.Bold
        }
        FieldEditorFooter {
            width: parent.width
            clearable: field.clearable && field.minutes >= 0
            onClear: { field.clearValue(); field.editing = false }
            onDone: field.editing = false
        }
    }
}
