// The navigation dock: two glass plates with a round bite round the centre, where the record
// button sits, each plate holding two items. The whole dock scales by width / 390.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: dock
    readonly property var geo: Console.dock()
    readonly property real k: width / geo.width
    default property alias centre: centreHolder.data
    signal activated(string label)

    implicitWidth: 390
    height: geo.height * k
    Tour.anchor: "homeDock"

    GlassShape {
        path: Kit.bitePlateLeft(dock.geo.plate, dock.geo.height, dock.geo.bite, dock.geo.radius)
        shapeWidth: dock.geo.plate
        shapeHeight: dock.geo.height
        shapeScale: dock.k
        dividers: [{ x: dock.geo.dividers[0].x1, y1: dock.geo.dividers[0].y1, y2: dock.geo.dividers[0].y2 }]
    }
    GlassShape {
        x: dock.geo.rightPlate * dock.k
        path: Kit.bitePlateRight(dock.geo.plate, dock.geo.height, dock.geo.bite, dock.geo.radius)
        shapeWidth: dock.geo.plate
        shapeHeight: dock.geo.height
        shapeScale: dock.k
        dividers: [{ x: dock.geo.dividers[1].x1 - dock.geo.rightPlate, y1: dock.geo.dividers[1].y1, y2: dock.geo.dividers[1].y2 }]
    }
    Repeater {
        model: dock.geo.items
        delegate: Tappable {
            id: item
            required property var modelData
            // The item shows its short label; its spoken label (and identifier) is the tool's name.
            accessibilityLabel: ({ Play: "Play-along", Takes: "Recordings", Journal: "Practice journal" })[modelData.label] || modelData.label
            tourAnchor: modelData.anchor
            hitSlop: 0
            x: (modelData.x - dock.geo.item / 2) * dock.k
            width: dock.geo.item * dock.k
            height: dock.height
            onPress: {
                if (modelData.label === "Scores") Console.noteScoresPressed()
                dock.activated(modelData.label)
            }
            Column {
                anchors.centerIn: parent
                spacing: 3 * dock.k
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: dock.geo.icon * dock.k
                    height: width
                    Icon {
                        anchors.centerIn: parent
                        name: item.modelData.icon
                        size: 24 * dock.k
                        color: Theme.colors.text
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: dock.geo.label * dock.k
                    text: item.modelData.label
                    color: Theme.colors.textDim
                    font.pixelSize: 10 * dock.k
                    font.weight: Font.DemiBold
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
    Item {
        id: centreHolder
        objectName: "view:dock-centre"
        Tour.anchor: "homeRecord"
        x: (dock.geo.width - dock.geo.record) / 2 * dock.k
        y: (dock.geo.height - dock.geo.record) / 2 * dock.k
        width: dock.geo.record * dock.k
        height: width
    }
}
