// One tile of the drum grooves: a picture (or an icon) above a one-line caption. "builtin" tiles
// are tinted, "custom" ones show their picture whole, the "add" tile is dashed.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Tappable {
    id: tile
    property string kind: "builtin"
    property string caption: ""
    property string picture: ""
    // A built-in groove's id, which names its drummer picture.
    property string groove: ""
    property bool selected: false
    property bool compact: false

    implicitHeight: width * (compact ? 51 / 50 : 29 / 25)
    height: implicitHeight
    opacity: disabled ? 0.4 : pressed ? 0.55 : 1
    readonly property color ink: kind === "add" || selected ? Theme.colors.primary : Theme.colors.textDim

    GlassSurface {
        visible: tile.selected
        anchors.fill: parent
        surface: "glassArmedNoRing"
        radius: Theme.radius.lg
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.lg
        color: tile.selected || tile.kind === "add" ? "transparent" : Theme.colors.surface
        border.width: tile.kind === "add" ? 0 : Theme.hairline
        border.color: tile.selected ? Theme.colors.primary : Theme.colors.border
    }
    // The add tile's dashed border.
    Canvas {
        visible: tile.kind === "add"
        anchors.fill: parent
        onPaint: {
            const c = getContext("2d")
            c.reset()
            c.strokeStyle = Theme.colors.primary
            c.lineWidth = 1.5
            c.setLineDash([4, 3])
            const r = Theme.radius.lg
            c.beginPath()
            c.roundedRect(0.75, 0.75, width - 1.5, height - 1.5, r, r)
            c.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    Item {
        id: art
        x: 4; y: 4
        width: parent.width - 8
        height: parent.height - 8 - label.height - 4
        clip: true
        Image {
            id: image
            anchors.fill: parent
            visible: tile.kind === "custom" && status === Image.Ready
            source: tile.kind === "custom" && tile.picture !== "" ? SheetRules.fileUrl(tile.picture) : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        // A built-in groove shows its drummer, fitted whole; the pattern icon stands in without one.
        DrummerPicture {
            id: drummer
            objectName: "view:drummer-" + tile.groove
            anchors.centerIn: parent
            visible: tile.kind === "builtin" && known
            groove: tile.kind === "builtin" ? tile.groove : ""
            width: Math.min(parent.width, parent.height)
            height: width
            color: tile.ink
        }
        Icon {
            anchors.centerIn: parent
            visible: !image.visible && !drummer.visible
            name: tile.kind === "add" ? "plus" : tile.kind === "custom" ? "drums" : "genrePattern"
            size: Math.min(tile.kind === "add" ? 28 : tile.kind === "custom" ? 34 : 36, parent.width, parent.height)
            color: tile.ink
        }
    }
    // One line across the whole tile; a name too long for a narrow tile (five to a row in the
    // desktop rail's card) steps down in size before it is cut.
    Text {
        id: label
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 6; leftMargin: 2; rightMargin: 2 }
        height: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: tile.caption
        color: tile.ink
        font.pixelSize: 12
        font.weight: Font.DemiBold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
