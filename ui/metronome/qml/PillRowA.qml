// The chip row: one glass capsule bent along an arc round the bottom of the dial, holding the
// time-signature, subdivision, trainer and timer cells. The row is 374 × 44 units; the capsule's
// ends rise beside the dial.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: row
    property real scale_: 1
    property QtObject transport: null
    property QtObject timer: null
    signal openSheet(string id)
    signal openTimeSig()

    readonly property var figure: transport ? Console.subFigure(transport.metronome.subdivision, transport.metronome.denominator, 22) : ({ width: 0 })
    readonly property bool subWide: Console.subWide(figure.width)
    readonly property bool timerWide: timer !== null && (timer.armed || timer.active)
    readonly property var geo: Console.arcRow(subWide, timerWide)
    readonly property real lift: 2

    objectName: "mis:pill-capsule"
    width: geo.width * scale_
    height: geo.thickness * scale_
    Tour.anchor: "pillRow"

    GlassShape {
        objectName: "view:pill-capsule"
        y: -(row.geo.rise + row.lift) * row.scale_
        path: Kit.arcCapsulePath(row.geo.length, row.geo.thickness, row.geo.radius, row.geo.cx, row.geo.rise)
        shapeWidth: row.geo.width
        shapeHeight: row.geo.thickness + row.geo.rise
        shapeScale: row.scale_
        shadow: ({ dy: 9, blur: 5, opacity: 0.45 })
        dividers: row.geo.dividers.map((l) => ({ x1: l.x1, y1: l.y1 + row.geo.rise, x2: l.x2, y2: l.y2 + row.geo.rise }))
    }
    Repeater {
        model: ["ts", "sub", "accel", "timer"]
        delegate: Item {
            id: cell
            required property string modelData
            required property int index
            readonly property var c: row.geo.cells[index]
            x: (c.x - c.length / 2) * row.scale_
            y: (c.y - row.geo.thickness / 2 - row.lift) * row.scale_
            width: c.length * row.scale_
            height: row.geo.thickness * row.scale_
            rotation: -c.angle
            Tour.anchor: ({ ts: "pillTs", sub: "pillSub", accel: "pillAccel", timer: "pillTimer" })[modelData]
            ConsoleChip {
                anchors.centerIn: parent
                width: parent.width
                height: parent.height
                kind: cell.modelData
                variant: "pillrow"
                scale_: row.scale_
                transport: row.transport
                timer: row.timer
                tourAnchors: false
                onOpenSheet: (id) => row.openSheet(id)
                onOpenTimeSig: row.openTimeSig()
            }
        }
    }
}
