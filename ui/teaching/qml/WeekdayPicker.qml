// Seven pills, Monday first; a tap adds the day (kept in order) or takes it away.
import QtQuick
import Tarvello.Kit

Flow {
    id: picker
    property var chosen: []
    signal change(var days)
    readonly property var names: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
    spacing: 6
    Repeater {
        model: 7
        delegate: Chip {
            required property int index
            label: picker.names[index]
            selected: picker.chosen.indexOf(index) >= 0
            onPress: {
                const days = picker.chosen.filter((d) => d !== index)
                if (days.length === picker.chosen.length) days.push(index)
                picker.change(days.sort((a, b) => a - b))
            }
        }
    }
}
