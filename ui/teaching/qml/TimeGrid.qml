// Hour rows 56 high under a 40-wide gutter of "<hour>:00" labels, one column per day (or weekday)
// with its blocks placed by the screen (top, height, lane of lanes), an optional header row, shaded
// closed columns and the present minute as a red line with a dot in today's column.
import QtQuick
import Tarvello.Kit

Column {
    id: grid
    // [{key, header, headerLabel, isToday, selected, closed, blocks: [{title, meta, edge, faded, top,
    //   height, lane, lanes, showsMeta, item, label}]}]
    property var columns: []
    property int firstHour: 8
    property int endHour: 20
    property bool showHeader: false
    property bool headersPressable: true
    property int nowMinutes: -1
    readonly property real gutter: 40
    readonly property real rowHeight: 56
    readonly property real columnWidth: columns.length > 0 ? (width - gutter) / columns.length : 0
    signal headerPressed(int index)
    signal blockPressed(var item)

    Row {
        visible: grid.showHeader
        x: grid.gutter
        Repeater {
            model: grid.columns
            delegate: Tappable {
                required property var modelData
                required property int index
                accessibilityLabel: modelData.headerLabel || modelData.header
                width: grid.columnWidth
                implicitWidth: grid.columnWidth
                implicitHeight: 40
                enabled: grid.headersPressable
                onPress: grid.headerPressed(index)
                Rectangle {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 4, 40)
                    height: 36
                    radius: Theme.radius.md
                    color: modelData.selected ? Theme.colors.surfaceAlt : "transparent"
                    Text {
                        anchors.centerIn: parent
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.header
                        color: modelData.isToday || modelData.accent ? Theme.colors.accent : Theme.colors.text
                        font.pixelSize: Theme.font.size.xs
                        font.weight: modelData.selected ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }

    Item {
        width: grid.width
        height: (grid.endHour - grid.firstHour) * grid.rowHeight

        Repeater {
            model: Math.max(0, grid.endHour - grid.firstHour)
            delegate: Item {
                required property int index
                y: index * grid.rowHeight
                width: grid.width
                height: grid.rowHeight
                Rectangle { x: grid.gutter; width: parent.width - grid.gutter; height: Theme.hairline; color: Theme.colors.border }
                Text {
                    y: 2
                    width: grid.gutter - 6
                    horizontalAlignment: Text.AlignRight
                    text: (grid.firstHour + index) + ":00"
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                    font.family: Theme.font.tnum
                }
            }
        }

        Repeater {
            model: grid.columns
            delegate: Item {
                id: column
                required property var modelData
                required property int index
                x: grid.gutter + index * grid.columnWidth
                width: grid.columnWidth
                height: parent.height
                Rectangle {
                    anchors.fill: parent
                    visible: column.modelData.closed === true
                    color: Theme.colors.surfaceAlt
                    opacity: 0.7
                }
                Rectangle { width: Theme.hairline; height: parent.height; color: Theme.colors.border; opacity: 0.6 }
                Repeater {
                    model: column.modelData.blocks
                    delegate: Tappable {
                        required property var modelData
                        accessibilityLabel: modelData.label
                        testId: modelData.testId || ""
                        x: column.width * modelData.lane / modelData.lanes + 1
                        y: modelData.top
                        width: column.width / modelData.lanes - 2
                        height: modelData.height
                        implicitWidth: width
                        implicitHeight: height
                        opacity: modelData.faded ? 0.45 : 1
                        onPress: grid.blockPressed(modelData.item)
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radius.sm
                            color: Theme.colors.surfaceAlt
                            clip: true
                            Rectangle { width: 3; height: parent.height; color: modelData.edge }
                            Column {
                                x: 7
                                y: 2
                                width: parent.width - 9
                                Text {
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: modelData.title
                                    color: Theme.colors.text
                                    font.pixelSize: Theme.font.size.xs
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    visible: modelData.showsMeta
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: modelData.meta
                                    color: Theme.colors.textDim
                                    font.pixelSize: Theme.font.size.xs - 1
                                }
                            }
                        }
                    }
                }
                // The present minute.
                Item {
                    objectName: "view:now-line"
                    readonly property real at: (grid.nowMinutes - grid.firstHour * 60) / 60 * grid.rowHeight
                    visible: column.modelData.isToday === true && grid.nowMinutes >= grid.firstHour * 60
                             && grid.nowMinutes <= grid.endHour * 60
                    y: at - 1
                    width: column.width
                    height: 2
                    z: 2
                    Rectangle { width: parent.width; height: 2; color: Theme.colors.bad }
                    Rectangle { x: -4; y: -3; width: 8; height: 8; radius: 4; color: Theme.colors.bad }
                }
            }
        }
    }
}
