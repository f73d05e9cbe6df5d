// The click/drums switch as a glass slider: a slot with a knob that springs to its end; the half
// under the knob hides its label and the knob shows the current one in the primary colour.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: slider
    property string mode: "click"
    property string testId: "tap:mode-fader"
    property var labels: ({ click: "CLICK", drums: "DRUMS" })
    signal choose(string mode)

    readonly property var g: Console.slot(width, height)
    property real t: mode === "drums" ? 1 : 0
    property bool dragging: false
    property real startX: 0
    property real startT: 0
    property bool moved: false

    implicitWidth: 150
    implicitHeight: 44
    objectName: testId
    Accessible.role: Accessible.Button
    Accessible.name: labels[mode] + ". " + labels[mode === "drums" ? "click" : "drums"]

    Behavior on t {
        enabled: !slider.dragging
        SpringAnimation { spring: 4.5; damping: 0.42; mass: 0.6; epsilon: 0.002 }
    }
    onModeChanged: if (!dragging) t = mode === "drums" ? 1 : 0

    GlassShape {
        path: Kit.stadiumPath(slider.width, slider.height)
        shapeWidth: slider.width
        shapeHeight: slider.height
        tint: "slot"
    }
    Row {
        anchors.fill: parent
        anchors.margins: slider.g.inset
        Repeater {
            model: ["click", "drums"]
            Text {
                required property string modelData
                width: slider.g.knobWidth
                height: slider.g.knobHeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: slider.labels[modelData]
                opacity: modelData !== slider.mode ? 1 : 0
                color: Theme.colors.textDim
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
            }
        }
    }
    Item {
        objectName: "view:slider-knob"
        x: slider.g.inset + slider.t * slider.g.travel
        y: slider.g.inset
        width: slider.g.knobWidth
        height: slider.g.knobHeight
        GlassShape {
            path: Kit.stadiumPath(parent.width, parent.height)
            shapeWidth: parent.width
            shapeHeight: parent.height
            tint: "knob"
        }
        Text {
            anchors.centerIn: parent
            text: slider.labels[slider.mode]
            color: Theme.colors.primary
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 1.5
        }
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: slider.dragging
        onPressed: (mouse) => {
            slider.startX = mouse.x
            slider.startT = slider.t
            slider.moved = false
        }
        onPositionChanged: (mouse) => {
            const dx = mouse.x - slider.startX
            if (!slider.moved && Math.abs(dx) > 5) { slider.moved = true; slider.dragging = true }
            if (slider.dragging && slider.g.travel > 0)
                slider.t = Math.max(0, Math.min(1, slider.startT + dx / slider.g.travel))
        }
        onReleased: (mouse) => {
            const chosen = Console.faderRelease(slider.width, slider.moved, slider.t, mouse.x)
            slider.dragging = false
            slider.t = slider.mode === "drums" ? 1 : 0
            slider.choose(chosen)
        }
        onCanceled: { slider.dragging = false; slider.t = slider.mode === "drums" ? 1 : 0 }
    }
}
