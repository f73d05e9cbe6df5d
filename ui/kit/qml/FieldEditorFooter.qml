// Clear and Done under a field editor: two equal pills; an empty space where there is no Clear.
import QtQuick
import Tarvello.Kit

Row {
    id: footer
    property bool clearable: true
    property string clearLabel: "Clear"
    property string doneLabel: "Done"
    signal clear()
    signal done()
    spacing: 8
    topPadding: 12
    readonly property real half: (width - spacing) / 2

    Item {
        width: footer.half
        height: 44
        Tappable {
            visible: footer.clearable
            anchors.fill: parent
            accessibilityLabel: footer.clearLabel
            hitSlop: 0
            onPress: footer.clear()
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: "transparent"
                Text { anchors.centerIn: parent; text: footer.clearLabel; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
            }
        }
    }
    Tappable {
        width: footer.half
        height: 44
        accessibilityLabel: footer.doneLabel
        hitSlop: 0
        onPress: footer.done()
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.colors.primary
            Text { anchors.centerIn: parent; text: footer.doneLabel; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.md; font.weight: Font.Bold }
        }
    }
}
