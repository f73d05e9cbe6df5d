// Stands in for a hidden take lane: how many takes are hidden, and "Show".
import QtQuick
import QtQuick.Shapes
import Tarvello.Kit

Tappable {
    id: strip
    property int count: 0
    readonly property string countText: count === 1 ? "1 take hidden" : count + " takes hidden"
    signal show()

    testId: "tap:studio-takes-show"
    accessibilityLabel: countText + " \u2014 Show"
    implicitHeight: 32
    onPress: strip.show()
    Item {
        width: strip.width; height: strip.height
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.colors.border
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                dashPattern: [4, 3]
                fillColor: "transparent"
                startX: 0.5; startY: 0.5
                PathLine { x: strip.width - 0.5; y: 0.5 }
                PathLine { x: strip.width - 0.5; y: strip.height - 0.5 }
                PathLine { x: 0.5; y: strip.height - 0.5 }
                PathLine { x: 0.5; y: 0.5 }
            }
        }
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacing(1)
            Text { text: strip.countText; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
            Text { text: "Show"; color: Theme.colors.accent; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        }
    }
}
