// The click/drums switch as two icon boxes flanking the dial, tucked 10.5 pixels into its ring:
// the metronome on the left, the drum kit drawing on the right. The lit box glows.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: sides
    property string mode: "click"
    property real dial: 238
    property real rowW: dial
    property real scale_: 1
    property var labels: ({ click: "CLICK", drums: "DRUMS" })
    default property alias dialItem: dialHolder.data
    signal choose(string mode)

    readonly property var pos: Console.sideIcons(rowW, dial, scale_)
    width: rowW
    height: dial

    Item {
        id: dialHolder
        x: sides.pos.dialX
        width: sides.dial
        height: sides.dial
    }

    component SideBox: Item {
        id: box
        property bool lit: false
        property string testId
        property string label
        default property alias glyph: glyphHolder.data
        width: sides.pos.box
        height: sides.pos.box + caption.height + 2
        y: (sides.dial - sides.pos.box) / 2
        objectName: testId
        Accessible.role: Accessible.Button
        Accessible.name: label
        opacity: area.pressed ? 0.6 : 1
        GlassSurface {
            width: sides.pos.box
            height: sides.pos.box
            radius: 18 * sides.scale_
            visible: box.lit
            shadows: [{ x: 0, y: 0, blur: 9, spread: 0, color: Qt.rgba(0.886, 0.639, 0.235, 0.4) }]
        }
        GlassShape {
            path: Kit.stadiumPath(70, 70, 18)
            shapeWidth: 70
            shapeHeight: 70
            shapeScale: sides.scale_
            tint: box.lit ? "amber" : "neutral"
            soft: !box.lit
        }
        Item {
            id: glyphHolder
            width: sides.pos.box
            height: sides.pos.box
        }
        Text {
            id: caption
            anchors.horizontalCenter: parent.horizontalCenter
            y: sides.pos.box + 4
            text: box.label
            color: box.lit ? Theme.colors.primary : Theme.colors.textDim
            font.pixelSize: Math.max(9, Math.round(10 * sides.scale_))
            font.weight: Font.DemiBold
            font.letterSpacing: 1.5
        }
        signal activated()
        MouseArea { id: area; width: sides.pos.box; height: sides.pos.box; onClicked: box.activated() }
    }

    SideBox {
        id: clickBox
        x: sides.pos.left
        lit: sides.mode === "click"
        testId: "tap:mode-click"
        label: sides.labels.click
        onActivated: sides.choose("click")
        Icon {
            anchors.centerIn: parent
            name: "metronome"
            size: Math.round(32 * sides.scale_)
            color: clickBox.lit ? "#E2A33C" : "#6E6E79"
        }
    }
    SideBox {
        id: drumsBox
        x: sides.pos.right
        lit: sides.mode === "drums"
        testId: "tap:mode-drums"
        label: sides.labels.drums
        Tour.anchor: "drumsGlyph"
        onActivated: sides.choose("drums")
        DrumKitView {
            readonly property real w: 0.78 * sides.pos.box
            anchors.horizontalCenter: parent.horizontalCenter
            y: (sides.pos.box - height) / 2 - height * Console.kit.inkOffsetFrac
            kitWidth: w
            transport: false
            ink: drumsBox.lit ? "iconOn" : "iconOff"
            kitOpacity: drumsBox.lit ? 1 : Console.kit.iconOffOpacity
            strokeScale: Console.kitStrokeScale(w)
        }
    }
}
