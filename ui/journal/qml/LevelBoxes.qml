// The ten study-level boxes: box n lit in its level's colour while n is at most `shown`, "Learning"
// and "Proficient" under the row. Read-only boxes take no taps.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Tour

Column {
    id: root
    property var boxes: []      // [{n, color, action, label}]
    property real shown: 0
    property bool readOnly: false
    property string tourAnchor: ""
    signal tapBox(int n)
    spacing: 6
    Tour.anchor: tourAnchor

    Row {
        id: row
        width: root.width
        spacing: 4
        readonly property real box: (width - 9 * spacing) / 10
        Repeater {
            model: root.boxes
            delegate: Tappable {
                required property var modelData
                testId: modelData.action
                accessibilityLabel: modelData.label
                hitSlop: 0
                implicitWidth: row.box
                implicitHeight: 28
                onPress: if (!root.readOnly) root.tapBox(modelData.n)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius.sm
                    color: modelData.n <= Math.round(root.shown) ? modelData.color : Theme.colors.surfaceAlt
                    border.width: Theme.hairline
                    border.color: Theme.colors.border
                }
            }
        }
    }
    Item {
        width: root.width
        height: learning.implicitHeight
        Text { id: learning; text: Strings.t("journal.learning", "Learning"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        Text { anchors.right: parent.right; text: Strings.t("journal.proficient", "Proficient"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
    }
}
