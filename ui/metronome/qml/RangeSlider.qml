// Two handles on one track. The handle nearer to a press takes it (a on a tie) and follows the
// drag; each handled position is handed to `changeA` or `changeB` in steps of `step`. The handles
// may cross.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: slider
    property real min: 0
    property real max: 1
    property real step: 5
    property real a: 0
    property real b: 0
    property color colorA: Theme.colors.primary
    property color colorB: Theme.colors.primary
    property string accessibilityLabel: ""
    signal changeA(real value)
    signal changeB(real value)

    objectName: Kit.id("range", accessibilityLabel)
    implicitWidth: 300
    implicitHeight: 50
    readonly property real xa: SheetRules.rangeHandleX(min, max, width, a)
    readonly property real xb: SheetRules.rangeHandleX(min, max, width, b)
    property string active: ""

    Rectangle {
        x: 11; y: 15.5 - 1.5
        width: Math.max(0, slider.width - 22); height: 3; radius: 1.5
        color: Theme.colors.border
    }
    Rectangle {
        objectName: "view:range-span"
        x: Math.min(slider.xa, slider.xb) + 11; y: 14
        width: Math.abs(slider.xb - slider.xa); height: 3
        color: Theme.colors.textDim
    }
    component Handle: Item {
        property real hx
        property real value
        property color ring
        x: hx; y: 15.5 - 11
        width: 22; height: 22
        Rectangle { anchors.fill: parent; radius: 11; color: Theme.colors.bg; border.width: 2.5; border.color: parent.ring }
        Text {
            y: 24
            anchors.horizontalCenter: parent.horizontalCenter
            text: Math.round(parent.value)
            color: parent.ring
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
    Handle { objectName: "view:range-a"; hx: slider.xa; value: slider.a; ring: slider.colorA; z: slider.active === "a" ? 1 : 0 }
    Handle { objectName: "view:range-b"; hx: slider.xb; value: slider.b; ring: slider.colorB }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        function apply(x) {
            const v = SheetRules.rangeValueAt(slider.min, slider.max, slider.step, slider.width, x)
            if (slider.active === "a") slider.changeA(v)
            else if (slider.active === "b") slider.changeB(v)
        }
        onPressed: (m) => { slider.active = SheetRules.rangePick(slider.min, slider.max, slider.width, m.x, slider.a, slider.b); apply(m.x) }
        onPositionChanged: (m) => apply(m.x)
        onReleased: slider.active = ""
        onCanceled: slider.active = ""
    }
}
