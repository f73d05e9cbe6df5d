// A stadium-shaped glass pane with its content centred.
import QtQuick
import Tarvello.Kit

Item {
    id: pill
    property string tint: "neutral"
    property bool soft: false
    default property alias content: holder.data
    implicitWidth: 66
    implicitHeight: 28
    GlassShape {
        path: Kit.stadiumPath(pill.width, pill.height)
        shapeWidth: pill.width
        shapeHeight: pill.height
        tint: pill.tint
        soft: pill.soft
    }
    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
