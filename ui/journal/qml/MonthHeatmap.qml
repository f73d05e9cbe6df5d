// A month of practice: one cell a day shaded by its minutes, weeks from Monday. Back always moves a
// month back; forward stops at the current month.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

Column {
    id: root
    property var dayMinutes: ({})
    property real nowMs: JournalCharts.now()
    property real month: JournalCharts.monthStart(nowMs)
    readonly property bool canForward: JournalCharts.canGoForward(month, nowMs)
    readonly property var cells: JournalCharts.monthCells(month, dayMinutes, nowMs)
    readonly property real cell: Math.floor((width - 6 * 4) / 7)
    spacing: 8

    Item {
        width: parent.width
        height: 32
        Tappable {
            testId: "tap:heatmap-back"
            accessibilityLabel: "Previous month"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32; implicitHeight: 32
            onPress: root.month = JournalCharts.monthStart(root.month, -1)
            Icon { anchors.centerIn: parent; name: "chevronLeft"; size: 18; color: Theme.colors.text }
        }
        Text {
            objectName: "label:heatmap-month"
            anchors.centerIn: parent
            text: JournalCharts.monthTitle(root.month)
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
            font.weight: Font.DemiBold
        }
        Tappable {
            testId: "tap:heatmap-forward"
            accessibilityLabel: "Next month"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32; implicitHeight: 32
            opacity: root.canForward ? 1 : 0.25
            onPress: if (root.canForward) root.month = JournalCharts.monthStart(root.month, 1)
            Icon { anchors.centerIn: parent; name: "chevronRight"; size: 18; color: Theme.colors.text }
        }
    }
    Grid {
        columns: 7
        spacing: 4
        Repeater {
            model: ["M", "T", "W", "T", "F", "S", "S"]
            delegate: Text {
                required property string modelData
                width: root.cell
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
        Repeater {
            model: root.cells
            delegate: Rectangle {
                required property var modelData
                width: root.cell
                height: Math.min(root.cell, 40)
                radius: Theme.radius.sm
                color: modelData.blank || modelData.level === 0 ? "transparent"
                       : Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, modelData.level)
                border.width: modelData.today ? 1 : 0
                border.color: Theme.colors.primary
                Text {
                    anchors.centerIn: parent
                    visible: !modelData.blank
                    text: modelData.number || ""
                    color: modelData.contrast ? Theme.colors.bg : modelData.future ? Theme.colors.border : Theme.colors.text
                    font.pixelSize: Theme.font.size.xs
                    font.family: Theme.font.tnum
                }
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 4
        Text { text: "Less"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: [0, 0.4, 0.6, 0.8, 1]
            delegate: Rectangle {
                required property real modelData
                width: 12; height: 12; radius: 3
                color: modelData === 0 ? "transparent" : Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, modelData)
                border.width: modelData === 0 ? 1 : 0
                border.color: Theme.colors.border
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text { text: "More"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; anchors.verticalCenter: parent.verticalCenter }
    }
}
