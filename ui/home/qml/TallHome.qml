// The tall layout: one column from the tuner row down to the dock and the keyboard strip, the dial
// sized by the room the other elements leave.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: tall
    property QtObject home: null
    readonly property var g: home.tallGeometry
    readonly property bool tunerRow: home.tunerRow

    objectName: "view:home-tall"

    Column {
        id: top
        width: parent.width
        spacing: 8
        HomeTunerRow {
            visible: tall.tunerRow
            home: tall.home
            width: tall.g.rowWidth
            anchors.horizontalCenter: parent.horizontalCenter
        }
        SectionChipsRow {
            home: tall.home
            width: tall.g.rowWidth
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
    Column {
        id: console_
        anchors { top: top.bottom; topMargin: 8 }
        width: parent.width
        spacing: 6
        HomeBpmRow {
            id: bpmRow
            home: tall.home
            anchors.horizontalCenter: parent.horizontalCenter
            width: tall.g.rowWidth
            numeral: tall.g.numeral
            wheelWidth: tall.g.wheelWidth
        }
        MetroDots {
            anchors.horizontalCenter: parent.horizontalCenter
            transport: tall.home.transport
        }
        HomeDial {
            anchors.horizontalCenter: parent.horizontalCenter
            home: tall.home
            wheel: bpmRow.wheel
            dialSize: tall.g.dial
            rowW: tall.g.rowWidth
            scale_: tall.g.chipScale
            tapBottomAbove: tall.g.tapAbove
        }
        Item { width: 1; height: tall.g.chipGap }
        PillRowA {
            anchors.horizontalCenter: parent.horizontalCenter
            scale_: tall.g.chipScale
            transport: tall.home.transport
            timer: tall.home.timer
            onOpenSheet: (id) => tall.home.openSheet(id)
            onOpenTimeSig: tall.home.openTimeSig()
        }
    }
    Column {
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: parent.width
        spacing: 0
        HomeDock {
            visible: !tall.home.sidebarShown
            home: tall.home
            anchors.horizontalCenter: parent.horizontalCenter
            width: tall.g.dockWidth
            recordDiameter: tall.g.recordButton
        }
        Item {
            visible: tall.home.sidebarShown
            width: parent.width; height: tall.g.recordButton
            RecordButton { anchors.centerIn: parent; takes: tall.home.takes; diameter: tall.g.recordButton }
        }
        Item { width: 1; height: tall.g.dockMargin }
        HomeKeysStrip {
            home: tall.home
            width: parent.width
            kind: tall.g.strip
            keysHeight: tall.g.keysHeight
            opensSheet: tall.g.keysFold
        }
    }
}
