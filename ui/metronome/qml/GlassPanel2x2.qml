// The 2 × 2 chip panel: a glass rounded rectangle 220 × 92 units in four 110 × 46 cells, scaled
// as a whole. Put four items in `cells` (top left, top right, bottom left, bottom right).
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: panel
    property real scale_: 1
    default property list<Item> cells
    width: 220 * scale_
    height: 92 * scale_
    GlassShape {
        path: Kit.stadiumPath(220, 92, 24)
        shapeWidth: 220
        shapeHeight: 92
        shapeScale: panel.scale_
        dividers: Console.panelDividers()
    }
    Repeater {
        model: panel.cells.length
        delegate: Item {
            required property int index
            x: (index % 2) * 110 * panel.scale_
            y: Math.floor(index / 2) * 46 * panel.scale_
            width: 110 * panel.scale_
            height: 46 * panel.scale_
            Component.onCompleted: {
                const item = panel.cells[index]
                item.parent = this
                item.anchors.centerIn = this
            }
        }
    }
}
