// The tempo history: a header with the song's title over the plot of its points against the target.
// Inline it stands in a rounded card; otherwise it is a sheet, centred and 560 wide on the desktop.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

Item {
    id: root
    property bool open: false
    property bool inline: false
    property string songTitle: ""
    property real targetBpm: 0
    property var points: []
    signal close()
    implicitHeight: inline ? card.implicitHeight : 0

    component Body: Column {
        spacing: 8
        Text { text: Strings.t("journal.tempoHistory", "Tempo history"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
        Text { text: root.songTitle; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; elide: Text.ElideRight; width: parent.width }
        BpmHistoryChart {
            objectName: "view:bpm-history"
            width: parent.width
            height: 200
            points: root.points
            target: root.targetBpm
            color: Theme.colors.primary
            targetColor: Theme.colors.primaryDim
            axisColor: Theme.colors.border
            labelColor: Theme.colors.textDim
        }
    }

    Card {
        id: card
        visible: root.inline
        width: root.width
        Body { width: parent.width }
    }

    AdaptiveSheet {
        visible: root.open && !root.inline
        desktopWidth: 560
        onClose: root.close()
        Body { width: parent ? parent.width : 320 }
    }
}
