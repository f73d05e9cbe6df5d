// The settings panel of a sheet id. Panels that are not built yet say so plainly.
import QtQuick
import Tarvello.Kit

Item {
    id: body
    property QtObject home: null
    property string sheet: ""
    property bool dashboard: false
    readonly property string title: ({ subdivision: "Subdivision", drums: "Drums", accelerator: "Tempo trainer", timer: "Practice timer" })[sheet] || sheet
    implicitHeight: column.implicitHeight
    Column {
        id: column
        width: parent.width
        spacing: 6
        Text { text: body.title; color: Theme.colors.text; font.pixelSize: 16; font.weight: Font.DemiBold }
        Text {
            width: parent.width
            text: "This panel is not built yet."
            color: Theme.colors.textDim
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }
}
