// A rounded glassy card that clips its content.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: root
    default property alias content: column.data
    implicitWidth: column.implicitWidth + 2 * Kit.metrics.cardPad
    implicitHeight: column.implicitHeight + 2 * Kit.metrics.cardPad
    color: Qt.rgba(1, 1, 1, 0.028)
    radius: Theme.radius.xl
    border.width: Theme.hairline
    border.color: Theme.hairGlass
    clip: true
    Column {
        id: column
        x: Kit.metrics.cardPad
        y: Kit.metrics.cardPad
        width: parent.width - 2 * Kit.metrics.cardPad
        spacing: 8
    }
}
