// A time of day (minutes after midnight, or -1 for none) on a row; its editor types loosely
// ("16:30", "1630", "4.30pm") or turns an hour and a minute wheel. Opening an empty field fills it
// with `defaultMinutes` at once.
import QtQuick
import Tarvello.Kit

FieldRow {
    id: field
    property int minutes: -1
    property bool clearable: false
    property int defaultMinutes: 960
    property bool editing: false
    property int working: minutes >= 0 ? minutes : defaultMinutes
    signal change(int minutes)
    value: minutes >= 0 ? FieldFormats.fmtTime(minutes) : ""
    onPress: {
        typed.value = field.minutes >= 0 ? FieldFormats.fmtTime(field.minutes) : ""
        if (field.minutes < 0) field.change(field.defaultMinutes)
        field.editing = true
    }
    function set(m) {
        field.working = m
        field.change(m)
    }

    AdaptiveSheet {
        visible: field.editing
        title: field.label
        desktopVariant: "popover"
        anchorItem: field.anchorItem
        desktopWidth: 340
        avoidKeyboard: true
        onClose: field.editing = false
        Row {
            width: parent.width
            spacing: 12
            Input {
                id: typed
                width: parent.width - 76
                placeholder: "16:30 \u00B7 1630 \u00B7 4.30pm"
                onChangeText: (t) => { const m = FieldFormats.parseTimeLoose(t); if (m >= 0 && m !== field.working) field.set(m) }
            }
            Text {
                width: 64
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: FieldFormats.fmtTime(field.working)
                color: Theme.colors.primary
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.Bold
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Column {
                NumberWheel {
                    width: 96; accessibilityLabel: "Hour"; count: 24; value: Math.floor(field.working / 60)
                    onChange: (h) => { field.set(60 * h + field.working % 60); typed.value = FieldFormats.fmtTime(field.working) }
                }
                Text { width: 96; horizontalAlignment: Text.AlignHCenter; text: "HOUR"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 1.5 }
            }
            Column {
                NumberWheel {
                    width: 96; accessibilityLabel: "Minute"; count: 60; value: field.working % 60
                    onChange: (m) => { field.set(60 * Math.floor(field.working / 60) + m); typed.value = FieldFormats.fmtTime(field.working) }
                }
                Text { width: 96; horizontalAlignment: Text.AlignHCenter; text: "MIN"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 1.5 }
            }
        }
        FieldEditorFooter {
            width: parent.width
            clearable: field.clearable && field.minutes >= 0
            onClear: { field.change(-1); field.editing = false }
            onDone: field.editing = false
        }
    }
}
