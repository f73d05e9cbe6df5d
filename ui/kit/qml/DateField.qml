// A date (the start of a local day in epoch ms, or -1 for none) on a row; its editor is a month
// grid limited to minimumDate..maximumDate. Picking a day reports it at once and closes the grid.
import QtQuick
import Tarvello.Kit

FieldRow {
    id: field
    property double dateMs: -1
    property bool clearable: false
    property double minimumDate: -1
    property double maximumDate: -1
    property double defaultDate: -1
    property bool editing: false
    // The picked day and the month on show.
    property double picked: -1
    property int year: 2000
    property int month: 1
    signal change(double ms)
    value: dateMs >= 0 ? FieldFormats.fmtFieldDate(dateMs) : ""
    onPress: {
        field.picked = FieldFormats.pickerStartDay(field.dateMs, field.defaultDate, field.minimumDate, field.maximumDate)
        const d = new Date(field.picked)
        field.year = d.getFullYear()
        field.month = d.getMonth() + 1
        field.editing = true
    }
    function monthIndex(ms) {
        const d = new Date(ms)
        return d.getFullYear() * 12 + d.getMonth()
    }
    readonly property int shownIndex: year * 12 + month - 1
    readonly property bool canGoBack: minimumDate < 0 || shownIndex > monthIndex(minimumDate)
    readonly property bool canGoOn: maximumDate < 0 || shownIndex < monthIndex(maximumDate)
    function turn(step) {
        const i = shownIndex + step
        field.year = Math.floor(i / 12)
        field.month = i % 12 + 1
    }

    AdaptiveSheet {
        visible: field.editing
        title: field.label
        desktopVariant: "popover"
        anchorItem: field.anchorItem
        desktopWidth: 360
        onClose: field.editing = false

        // The month and the weekdays stay in view while a low window scrolls the days.
        pinned: [
            Item {
                width: parent ? parent.width : 0
                height: 36
                Tappable {
                    accessibilityLabel: "Previous month"
                    disabled: !field.canGoBack
                    round: true
                    size: 32
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    onPress: field.turn(-1)
                    Icon { name: "chevronLeft"; size: 18; color: Theme.colors.text }
                }
                Text {
                    objectName: "label:date-month"
                    anchors.centerIn: parent
                    text: FieldFormats.monthTitle(field.year, field.month)
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    font.weight: Font.DemiBold
                }
                Tappable {
                    accessibilityLabel: "Next month"
                    disabled: !field.canGoOn
                    round: true
                    size: 32
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    onPress: field.turn(1)
                    Icon { name: "chevronRight"; size: 18; color: Theme.colors.text }
                }
            },
            Row {
                id: weekdays
                width: parent ? parent.width : 0
                Repeater {
                    model: FieldFormats.weekdayNames()
                    Text {
                        required property string modelData
                        width: weekdays.width / 7
                        height: 24
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.xs
                        font.weight: Font.DemiBold
                    }
                }
            }
        ]

        Grid {
            id: grid
            objectName: "view:date-picker"
            columns: 7
            width: parent.width
            readonly property real cell: width / 7
            Repeater {
                model: FieldFormats.monthCells(field.year, field.month, field.minimumDate, field.maximumDate)
                Tappable {
                    id: day
                    required property var modelData
                    readonly property bool chosen: modelData.ms === field.picked
                    testId: modelData.inMonth ? "tap:day-" + modelData.day : ""
                    accessibilityLabel: FieldFormats.fmtFieldDate(modelData.ms)
                    disabled: !modelData.enabled
                    width: grid.cell
                    height: 44
                    // A day picked is the answer: the picker closes on it.
                    onPress: {
                        field.picked = modelData.ms
                        field.change(modelData.ms)
                        field.editing = false
                    }
                    Rectangle {
                        x: (grid.cell - 36) / 2
                        y: 4
                        width: 36
                        height: 36
                        radius: 18
                        color: day.chosen ? Theme.colors.primary : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: day.modelData.day
                            color: day.chosen ? Theme.colors.textOnAccent
                                   : day.modelData.inMonth ? Theme.colors.text : Theme.colors.textDim
                            opacity: day.modelData.inMonth ? 1 : 0.5
                            font.pixelSize: Theme.font.size.md
                            font.weight: day.chosen ? Font.Bold : Font.Normal
                        }
                    }
                }
            }
        }
        FieldEditorFooter {
            width: parent.width
            clearable: field.clearable && field.dateMs >= 0
            onClear: { field.change(-1); field.editing = false }
            onDone: field.editing = false
        }
    }
}
