// The home screen's compact tuner: note, cents over a dense meter, and the on/off switch. It
// listens only while the tuner is on and the metronome is not running.
import QtQuick
import QtQuick.Window
import Tarvello.Kit
import Tarvello.Tuner
import Tarvello.Tour

Item {
    id: strip
    property QtObject tuner: null
    property bool metronomeRunning: false
    property string tbId: "tap:tuner-strip"
    property bool glass: false
    signal open()
    readonly property QtObject store: tuner ? tuner.store : null
    readonly property bool on: store ? store.on : false
    readonly property bool listening: on && !metronomeRunning
    objectName: tbId
    Tour.anchor: "homeTuner"
    implicitHeight: 56
    opacity: on ? 1 : 0.7
    Accessible.role: Accessible.Button
    Accessible.name: "Open tuner"

    TunerReadout { id: readout }
    // The timing trace (TQ_TUNER_TRACE=1) notes when what was shown reached the window.
    Connections {
        target: readout.timing ? strip.Window.window : null
        function onFrameSwapped() { readout.drawn() }
    }
    // The microphone is open only while a strip that listens is on screen.
    TunerWatch { store: strip.store; active: strip.visible && strip.listening }
    Connections {
        target: strip.tuner ? strip.tuner.feed : null
        enabled: strip.listening
        function onReading(reading) { readout.reading(reading) }
    }
    onListeningChanged: if (!listening) readout.clear()
    Timer { interval: 200; repeat: true; running: strip.visible && readout.hasReading; onTriggered: readout.check() }

    Rectangle {
        visible: strip.glass
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: Theme.hairline
        border.color: Theme.hairGlass
    }
    MouseArea { anchors.fill: parent; onClicked: strip.open() }

    readonly property color readingColor: !readout.hasReading ? Theme.colors.textDim
                                          : readout.inTune ? Theme.colors.good : Theme.colors.accent
    Item {
        id: left
        width: 56
        height: parent.height
        Row {
            anchors.centerIn: parent
            visible: readout.hasReading
            Text { text: readout.note; color: strip.readingColor; font.pixelSize: 24; font.weight: Font.Bold }
            Text { text: readout.octave; color: strip.readingColor; font.pixelSize: 11; anchors.bottom: parent.bottom }
        }
        Text {
            anchors.centerIn: parent
            visible: !readout.hasReading
            text: "\u266A"
            color: Theme.colors.textDim
            font.pixelSize: 22
        }
    }
    Column {
        id: middle
        anchors { left: left.right; right: toggle.left; verticalCenter: parent.verticalCenter; rightMargin: 8 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: readout.hasReading ? readout.centsLabel(true) : " "
            color: strip.readingColor
            font.pixelSize: Theme.font.size.sm
        }
        TunerMeter {
            width: middle.width
            height: 32
            standby: strip.metronomeRunning
            dense: strip.glass
            feed: strip.listening && strip.tuner ? strip.tuner.feed : null
        }
    }
    Rectangle {
        id: toggle
        objectName: strip.tbId + "-switch"
        Accessible.role: Accessible.Button
        Accessible.name: "Toggle tuner"
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        width: 52
        height: 28
        radius: 14
        color: strip.on ? Theme.colors.primary : Theme.colors.surfaceAlt
        Text {
            anchors.centerIn: parent
            text: strip.on ? "ON" : "OFF"
            color: strip.on ? Theme.colors.bg : Theme.colors.textDim
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        MouseArea { anchors.fill: parent; onClicked: toggle.clicked() }
        function clicked() {
            if (!strip.store) return
            if (!strip.on && strip.tuner) strip.tuner.countUse("strip")
            strip.store.toggle()
        }
    }
}
