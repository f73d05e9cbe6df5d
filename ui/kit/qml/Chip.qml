// A pill that selects one filter or option; `danger` paints it in the error colour.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    property string label: ""
    property bool selected: false
    property bool danger: false
    // Held, it acts again and again (a stepper's pace); a long press then reports nothing.
    property bool repeat: false
    readonly property string actionId: Kit.id("chip", label)
    readonly property color tone: danger ? Theme.colors.bad : selected ? Theme.colors.primary : Theme.colors.border
    signal press()
    signal longPress()

    objectName: actionId
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected
    implicitWidth: text.implicitWidth + 24
    implicitHeight: text.implicitHeight + 12
    radius: height / 2
    border.width: 1
    border.color: tone
    color: selected ? Theme.colors.surfaceAlt : "transparent"
    opacity: area.pressed ? 0.6 : area.containsMouse ? 0.8 : 1

    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        color: root.danger ? Theme.colors.bad : root.selected ? Theme.colors.primary : Theme.colors.textDim
        font.pixelSize: Kit.metrics.chipSize
        font.weight: Font.Medium
    }
    PressArea {
        id: area
        hitSlop: 8
        repeat: root.repeat
        inert: root.tourGuard || (Kit.tourRunning && Kit.exitDisabled(root.actionId))
        onActivated: root.press()
        onHeld: root.longPress()
    }
}
