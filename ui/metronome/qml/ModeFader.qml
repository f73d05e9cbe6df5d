// The click/drums switch as a two-position fader: a track with a cap that slides, follows a drag
// and settles at its end in 180 ms.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: fader
    property string mode: "click"
    property string testId: "tap:mode-fader"
    property var labels: ({ click: "CLICK", drums: "DRUMS" })
    signal choose(string mode)

    readonly property var g: Console.fader(width)
    property real t: mode === "drums" ? 1 : 0
    property bool dragging: false
    property real startX: 0
    property real startT: 0
    property bool moved: false

    implicitWidth: 218
    implicitHeight: g.height
    objectName: testId
    Accessible.role: Accessible.Button
    Accessible.name: Console.modeLabel(mode)

    Behavior on t {
        enabled: !fader.dragging
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }
    onModeChanged: if (!dragging) t = mode === "drums" ? 1 : 0

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.colors.surfaceAlt
        border.width: Theme.hairline
        border.color: Theme.colors.border
        Row {
            anchors.fill: parent
            Repeater {
                model: ["click", "drums"]
                Text {
                    required property string modelData
                    width: fader.width / 2
                    height: fader.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: fader.labels[modelData]
                    color: Theme.colors.textDim
                    opacity: 0.5
                    font.pixelSize: Math.round(11 * fader.width / 218)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.5
                }
            }
        }
    }
    Rectangle {
        objectName: "view:fader-cap"
        x: 3 + fader.t * fader.g.travel
        y: 3
        width: fader.g.cap
        height: fader.height - 6
        radius: height / 2
        color: fader.mode === "drums" ? Theme.colors.primary : Theme.colors.text
        Text {
            anchors.centerIn: parent
            text: fader.labels[fader.mode]
            color: Theme.colors.textOnAccent
            font.pixelSize: Math.round(11 * fader.width / 218)
            font.weight: Font.Bold
            font.letterSpacing: 1.5
        }
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: fader.dragging
        onPressed: (mouse) => {
            fader.startX = mouse.x
            fader.startT = fader.t
            fader.moved = false
        }
        onPositionChanged: (mouse) => {
            const dx = mouse.x - fader.startX
            if (!fader.moved && Math.abs(dx) > 5) { fader.moved = true; fader.dragging = true }
            if (fader.dragging) fader.t = Console.faderDragT(fader.width, fader.startT, dx)
        }
        onReleased: (mouse) => {
            const chosen = Console.faderRelease(fader.width, fader.moved, fader.t, mouse.x)
            fader.dragging = false
            fader.t = fader.mode === "drums" ? 1 : 0
            fader.choose(chosen)
        }
        onCanceled: { fader.dragging = false; fader.t = fader.mode === "drums" ? 1 : 0 }
    }
}
