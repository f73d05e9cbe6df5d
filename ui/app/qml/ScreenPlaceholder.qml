// Mounted for a route whose screen is not built yet; says so plainly.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: placeholder
    objectName: "screen:placeholder-" + route
    property string route: ""
    property string feature: ""
    property color background: Theme.colors.bg
    color: background

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(6), 480)
        spacing: Theme.spacing(1)
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: placeholder.feature
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "label:not-built"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "This screen is not built yet."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
    }
}
