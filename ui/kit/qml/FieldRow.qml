// One tappable row of a form: the label, the value (or the dimmed placeholder) and a chevron; the
// row's editor hangs from it as a popover on the desktop. A hint may stand under it.
import QtQuick
import Tarvello.Kit

Column {
    id: field
    property string label: ""
    property string value: ""
    property string placeholder: "Set"
    property string hint: ""
    property bool disabled: false
    property string accessibilityLabel: ""
    readonly property bool absent: value === ""
    readonly property string shown: absent ? placeholder : value
    readonly property Item anchorItem: row
    signal press()
    spacing: 0

    Tappable {
        id: row
        width: field.width
        height: Math.max(44, content.implicitHeight + 20)
        accessibilityLabel: field.accessibilityLabel !== "" ? field.accessibilityLabel : field.label + ": " + field.shown
        disabled: field.disabled
        hitSlop: 0
        onPress: field.press()
        Item {
            id: content
            anchors.fill: parent
            implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
            Text {
                id: labelText
                anchors { left: parent.left; right: valueText.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: field.label
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.colors.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                id: valueText
                anchors { right: chevron.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
                width: Math.min(implicitWidth, parent.width * 0.6)
                text: field.shown
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignRight
                color: field.absent ? Theme.colors.textDim : Theme.colors.text
                font.pixelSize: 15
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevronRight"; size: 14; color: Theme.colors.textDim
            }
        }
    }
    Text {
        visible: field.hint !== ""
        width: field.width
        topPadding: -4
        bottomPadding: 6
        wrapMode: Text.Wrap
        text: field.hint
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
    }
}
