// A text field on the alternate surface; multi-line fields are at least 80 high and start at the top.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: root
    property alias value: edit.text
    property string placeholder: ""
    property bool multiline: false
    property bool autoFocus: false
    readonly property string actionId: Kit.id("input", placeholder)
    signal changeText(string text)
    signal blur()

    objectName: actionId
    // A field that asks for focus takes it each time it is shown, also when an overlay shows it:
    // `focus` alone is lost when its content moves into the overlay layer.
    function takeFocus() { if (root.visible && root.autoFocus) edit.forceActiveFocus() }
    onVisibleChanged: if (visible && autoFocus) Qt.callLater(takeFocus)
    Component.onCompleted: if (visible && autoFocus) Qt.callLater(takeFocus)
    implicitWidth: 280
    implicitHeight: multiline ? Math.max(80, edit.contentHeight + 20) : edit.contentHeight + 20
    radius: Theme.radius.sm
    color: Theme.colors.surfaceAlt
    border.width: Theme.hairline
    border.color: edit.activeFocus ? Theme.colors.primary : Theme.colors.border

    TextEdit {
        id: edit
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        color: Theme.colors.text
        selectionColor: Theme.colors.primaryDim
        font.pixelSize: Theme.font.size.md
        wrapMode: root.multiline ? TextEdit.Wrap : TextEdit.NoWrap
        verticalAlignment: root.multiline ? TextEdit.AlignTop : TextEdit.AlignVCenter
        focus: root.autoFocus
        Keys.onReturnPressed: (event) => { if (!root.multiline) { edit.focus = false; event.accepted = true } else event.accepted = false }
        onTextChanged: root.changeText(text)
        onActiveFocusChanged: if (!activeFocus) root.blur()
        Text {
            anchors.fill: parent
            visible: edit.text === ""
            text: root.placeholder
            color: Theme.colors.textDim
            font: edit.font
            verticalAlignment: edit.verticalAlignment
            // A long hint wraps in a multi-line field and is cut short in a one-line one, never past the edge.
            wrapMode: root.multiline ? Text.Wrap : Text.NoWrap
            elide: root.multiline ? Text.ElideNone : Text.ElideRight
        }
    }
}
