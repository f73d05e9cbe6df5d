// A place of the teacher's: its icon, its name with rename and remove, and for a school its days.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Column {
    id: row
    property string name: ""
    property string kind: "studio"
    property var weekdays: []
    property bool showsWeekdays: false
    property bool divider: false
    signal rename()
    signal remove()
    signal weekdaysChange(var days)
    spacing: 8
    bottomPadding: 8
    Rectangle { visible: row.divider; width: row.width; height: Theme.hairline; color: Theme.colors.border }
    Item {
        width: row.width
        height: 40
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Icon { anchors.verticalCenter: parent.verticalCenter; name: TeachingRules.placeIcon(row.kind); size: 20; color: Theme.colors.textDim }
            Text { anchors.verticalCenter: parent.verticalCenter; text: row.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
            Tappable {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "Rename " + row.name
                round: true; size: 32
                onPress: row.rename()
                Icon { name: "pencil"; size: 16; color: Theme.colors.textDim }
            }
        }
        Tappable {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            accessibilityLabel: "Remove " + row.name
            round: true; size: 36
            onPress: row.remove()
            Icon { name: "trash"; size: 18; color: Theme.colors.textDim }
        }
    }
    WeekdayPicker {
        visible: row.showsWeekdays
        width: row.width
        chosen: row.weekdays
        onChange: (days) => row.weekdaysChange(days)
    }
}
