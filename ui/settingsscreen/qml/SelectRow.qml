// A row that opens a picker: the label at the left, the value and a "›" at the right.
import QtQuick
import Tarvello.Kit

Tappable {
    id: root
    property string label: ""
    property string value: ""
    accessibilityLabel: label
    width: parent ? parent.width : 300
    implicitHeight: 44
    Text {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: Theme.colors.text
        font.pixelSize: Theme.font.size.md
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            objectName: root.actionId + "-value"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width * 0.55)
            text: root.value
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.sm
            font.weight: Font.DemiBold
        }
        Text { text: "\u203a"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.lg; anchors.verticalCenter: parent.verticalCenter }
    }
}
