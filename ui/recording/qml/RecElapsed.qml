// Whole seconds since a take started, in the duration format; 0 while nothing records.
import QtQuick
import Tarvello.Kit

Text {
    id: elapsed
    property real startedAtMs: 0
    property var format: function(sec) {
        const s = Math.max(0, Math.floor(sec))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    property real nowMs: Date.now()
    text: format(startedAtMs > 0 ? (nowMs - startedAtMs) / 1000 : 0)
    color: Theme.colors.text
    font.pixelSize: Theme.font.size.xs
    Timer { interval: 250; repeat: true; running: elapsed.startedAtMs > 0; onTriggered: elapsed.nowMs = Date.now() }
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive) elapsed.nowMs = Date.now() }
    }
}
