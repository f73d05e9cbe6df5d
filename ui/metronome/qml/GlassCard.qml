// A glass rounded rectangle (radius 18) with an inner margin of 16; without a height it takes
// that of its content.
import QtQuick
import Tarvello.Kit

Item {
    id: card
    property real fixedHeight: 0
    default property alias content: holder.data
    implicitWidth: 250
    implicitHeight: fixedHeight > 0 ? fixedHeight : holder.childrenRect.height + 32
    GlassShape {
        path: Kit.stadiumPath(card.width, card.height, 18)
        shapeWidth: card.width
        shapeHeight: card.height
    }
    Item {
        id: holder
        x: 16
        y: 16
        width: card.width - 32
        height: card.height - 32
        clip: card.fixedHeight > 0
    }
}
