// A screen's empty state: a title, a line under it and, when given, one button.
import QtQuick
import Tarvello.Kit

Column {
    id: root
    property string title: ""
    property string text: ""
    property string buttonLabel: ""
    signal press()
    spacing: 12
    topPadding: 48
    bottomPadding: 24

    Text {
        objectName: "label:empty-title"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.title
        color: Theme.colors.text
        font.pixelSize: Theme.font.size.lg
        font.weight: Font.DemiBold
    }
    Text {
        visible: root.text !== ""
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: root.text
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
        lineHeight: 1.2
    }
    PrimaryButton {
        visible: root.buttonLabel !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, 240)
        filled: true
        label: root.buttonLabel
        onPress: root.press()
    }
}
