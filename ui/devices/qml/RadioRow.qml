// A radio row of a picker sheet: a round mark, the label (and a grey line under it), an optional
// item at the right.
import QtQuick
import Tarvello.Kit

Tappable {
    id: root
    property string label: ""
    property string subtitle: ""
    property bool selected: false
    property Component trailing: null
    accessibilityLabel: label
    Accessible.role: Accessible.RadioButton
    Accessible.checked: selected
    width: parent ? parent.width : 300
    implicitHeight: Math.max(44, texts.implicitHeight + 16)
    Rectangle {
        id: mark
        width: 20; height: 20; radius: 10
        anchors.verticalCenter: parent.verticalCenter
        color: "transparent"
        border.width: 1.5
        border.color: root.selected ? Theme.colors.primary : Theme.colors.border
        Rectangle {
            visible: root.selected
            anchors.centerIn: parent
            width: 10; height: 10; radius: 5
            color: Theme.colors.primary
        }
    }
    Column {
        id: texts
        anchors.left: mark.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: side.width + 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: root.label
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        Text {
            width: parent.width
            visible: root.subtitle !== ""
            text: root.subtitle
            elide: Text.ElideRight
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
    }
    // Above the row's own press surface, so a button here takes its presses; sized by the item it
    // loads (a width set here would be forced onto the item instead).
    Loader {
        id: side
        parent: root
        z: 1
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.trailing
    }
}
