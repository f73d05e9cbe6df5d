// A lit glass pane from an outline (SVG path text in shape units), drawn as one cached image. The
// item is the shape's box; the drawing reaches GLASS_PAD (28) beyond it for shadows and glows, and
// never takes the pointer. An outline that does not parse draws nothing.
import QtQuick
import Tarvello.Kit

Item {
    id: pane
    property string path: ""
    property real shapeWidth: 0
    property real shapeHeight: 0
    property real shapeScale: 1
    property string tint: "neutral"
    property bool soft: false
    property var shadow: ({})
    property var dividers: []
    readonly property bool valid: painted.valid
    implicitWidth: shapeWidth * shapeScale
    implicitHeight: shapeHeight * shapeScale
    GlassShapeItem {
        id: painted
        x: -28
        y: -28
        width: implicitWidth
        height: implicitHeight
        path: pane.path
        shapeWidth: pane.shapeWidth
        shapeHeight: pane.shapeHeight
        shapeScale: pane.shapeScale
        tint: pane.tint
        soft: pane.soft
        shadow: pane.shadow
        dividers: pane.dividers
    }
}
