// The record button: a ring with the record icon when idle, a pulsing filled disc with "stop"
// while recording, dimmed with a spinner while a stop is under way.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Tappable {
    id: button
    property QtObject takes: null
    property real diameter: 54
    property bool anchorTour: true
    readonly property bool recording: takes ? takes.recording : false
    readonly property bool busy: takes ? takes.busy : false
    testId: "tap:record"
    accessibilityLabel: recording ? "Stop recording" : "Start recording"
    tourAnchor: anchorTour ? "homeRecord" : ""
    round: true; size: diameter
    hitSlop: 4
    onPress: if (takes) takes.press()

    Rectangle {
        id: disc
        width: button.diameter; height: width; radius: width / 2
        color: button.recording || button.busy ? Theme.colors.bad : "transparent"
        border.width: 2
        border.color: Theme.colors.bad
        opacity: button.busy ? 0.5 : 1
        SequentialAnimation on opacity {
            running: button.recording && !button.busy
            loops: Animation.Infinite
            alwaysRunToEnd: false
            NumberAnimation { to: 0.55; duration: 650 }
            NumberAnimation { to: 1; duration: 650 }
            onRunningChanged: if (!running) disc.opacity = Qt.binding(() => button.busy ? 0.5 : 1)
        }
        Rectangle {
            visible: button.recording
            x: -10; y: -10
            width: parent.width + 20; height: width; radius: width / 2
            color: "transparent"
            border.width: 10
            border.color: Qt.rgba(0.957, 0.333, 0.29, 0.2)
            z: -1
        }
    }
    Icon {
        visible: !button.busy
        x: (button.diameter - size) / 2
        y: x
        name: button.recording ? "stop" : "record"
        size: 0.42 * button.diameter
        color: button.recording ? "white" : Theme.colors.bad
    }
    Spinner { visible: button.busy; x: (button.diameter - 18) / 2; y: x; width: 18; height: 18 }
}
