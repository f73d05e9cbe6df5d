// The record button over a score or chart: a red-ringed dot, filled while counting in or recording,
// half seen while the take prepares or saves. It only reports: `press()`.
import QtQuick
import Tarvello.Kit

Tappable {
    id: button
    property string state: "idle"
    readonly property bool live: state === "countIn" || state === "recording"
    width: 36
    height: 32
    testId: "tap:score-record"
    tourAnchor: "score-record"
    accessibilityLabel: live ? "Stop recording" : "Record"
    opacity: state === "preparing" || state === "saving" ? 0.5 : 1
    Rectangle {
        anchors.fill: parent
        radius: Theme.radius.md
        color: button.live ? Qt.rgba(244 / 255, 85 / 255, 74 / 255, 0.16) : "transparent"
    }
    Rectangle {
        anchors.centerIn: parent
        width: 14; height: 14; radius: 7
        color: button.live ? Theme.colors.bad : "transparent"
        border.width: 2
        border.color: Theme.colors.bad
    }
}
