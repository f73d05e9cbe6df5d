// A row of a settings card: the label (and a grey line under it) at the left, the control at the right.
import QtQuick
import Tarvello.Kit

Item {
    id: row
    property string label: ""
    property string sub: ""
    property bool subDim: true
    // A path keeps one line, shortened in the middle; any other grey line wraps.
    property bool subIsPath: false
    property bool disabled: false
    property string reason: ""
    default property alias control: holder.data
    width: parent ? parent.width : 300
    implicitHeight: Math.max(44, texts.implicitHeight + 12, holder.childrenRect.height + 8)
    opacity: disabled ? 0.45 : 1
    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: holder.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.label
            wrapMode: Text.WordWrap
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        Text {
            width: parent.width
            visible: row.sub !== ""
            text: row.sub
            elide: row.subIsPath ? Text.ElideMiddle : Text.ElideNone
            wrapMode: row.subIsPath ? Text.NoWrap : Text.WordWrap
            maximumLineCount: row.subIsPath ? 1 : 3
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            width: parent.width
            visible: row.disabled && row.reason !== ""
            text: row.reason
            wrapMode: Text.WordWrap
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
            font.italic: true
        }
    }
    Item {
        id: holder
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
        enabled: !row.disabled
    }
}
