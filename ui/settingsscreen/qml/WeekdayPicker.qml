// The reminder's days: seven chips Monday to Sunday; the last selected one cannot be removed.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices

Column {
    id: picker
    property var days: []
    signal toggle(int day)
    spacing: 8
    width: parent ? parent.width : 300
    Text { text: Strings.t("reminder.days", "Days"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
    Row {
        spacing: 6
        Repeater {
            model: ["M", "T", "W", "T", "F", "S", "S"]
            delegate: Chip {
                required property string modelData
                required property int index
                objectName: "chip:day-" + (index + 1)
                label: modelData
                selected: picker.days.indexOf(index + 1) >= 0
                onPress: picker.toggle(index + 1)
            }
        }
    }
    Hint {
        visible: picker.days.length < 7
        text: Strings.t("reminder.daysHint", "Reminder only on the selected days.")
    }
}
