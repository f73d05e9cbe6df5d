// Two equal columns side by side, top-aligned, in the phone-landscape layout (`two`); otherwise its
// children one under the other. Children take `columnWidth`.
import QtQuick

Grid {
    id: root
    property bool two: false
    property real gap: 16
    readonly property real columnWidth: two ? (width - gap) / 2 : width
    columns: two ? 2 : 1
    columnSpacing: gap
    rowSpacing: gap
    verticalItemAlignment: Grid.AlignTop
}
