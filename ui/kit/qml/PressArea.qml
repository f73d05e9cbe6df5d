// The press surface every kit control sits on: the hit slop, hover, hold-repeat, and the rule that
// a control switched off (disabled, or an exit while the tour runs) swallows presses without acting.
import QtQuick
import Tarvello.Kit

MouseArea {
    id: area
    property real hitSlop: 0
    property bool repeat: false
    property bool inert: false
    signal activated()
    signal held()

    anchors.fill: parent
    anchors.margins: -hitSlop
    hoverEnabled: true
    cursorShape: inert ? Qt.ArrowCursor : Qt.PointingHandCursor

    HoldRepeater { id: repeater; onTriggered: area.activated() }
    onPressed: if (repeat && !inert) repeater.pressIn()
    onReleased: repeater.pressOut()
    onCanceled: repeater.pressOut()
    onClicked: {
        if (inert) return
        if (repeat) repeater.press()
        else area.activated()
    }
    onPressAndHold: if (!repeat && !inert) area.held()
    Component.onDestruction: repeater.pressOut()
}
