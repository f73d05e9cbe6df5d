// A place's name and, for a school, its fixed days.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Item {
    id: editor
    property bool open: false
    property string title: ""
    property bool school: false
    property string initialName: ""
    property var initialWeekdays: []
    property string saveLabel: "Save"
    property string name: ""
    property var weekdays: []
    signal save(string name, var weekdays)
    signal close()
    onOpenChanged: if (open) { name = initialName; weekdays = initialWeekdays.slice(); nameInput.value = initialName }

    AdaptiveSheet {
        visible: editor.open
        title: editor.title
        desktopWidth: 420
        avoidKeyboard: true
        onClose: editor.close()
        Input {
            id: nameInput
            objectName: "input:place-name"
            width: parent ? parent.width : 380
            autoFocus: true
            placeholder: editor.school ? "Yamaha Music School" : "Conservatory, room 4\u2026"
            onChangeText: (t) => editor.name = t
        }
        Text { visible: editor.school; text: "Fixed days there"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
        WeekdayPicker {
            visible: editor.school
            width: parent ? parent.width : 380
            chosen: editor.weekdays
            onChange: (days) => editor.weekdays = days
        }
        PrimaryButton {
            objectName: "button:save-place"
            width: parent ? parent.width : 380
            filled: true
            label: editor.saveLabel
            disabled: editor.name.trim() === ""
            onPress: { editor.save(editor.name.trim(), editor.weekdays); editor.close() }
        }
    }
}
