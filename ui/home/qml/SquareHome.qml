// The square layout: a canvas whose elements sit at fixed fractions of its height, the navigation
// pill under it and the keyboard strip, always shown, at the bottom.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: sq
    property QtObject home: null
    readonly property var g: home.squareGeometry
    objectName: "view:home-square"

    Column {
        id: top
        width: parent.width
        spacing: 8
        HomeTunerRow {
            visible: sq.home.tunerRow
            home: sq.home
            width: sq.g.inner
            anchors.horizontalCenter: parent.horizontalCenter
        }
        SectionChipsRow {
            home: sq.home
            width: sq.g.inner
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
    Item {
        id: canvas
        anchors { top: top.bottom; topMargin: 8; bottom: bottomBlock.top; bottomMargin: 12 }
        width: parent.width
        onHeightChanged: sq.home.measureSquareCanvas(height)
        HomeBpmRow {
            id: bpmRow
            home: sq.home
            x: (canvas.width - width) / 2
            y: sq.g.bpmRow.y - height / 2
            width: sq.g.bpmRow.width
            numeral: sq.g.numeral
            wheelWidth: sq.g.wheelWidth
        }
        MetroDots {
            x: (canvas.width - width) / 2
            y: sq.g.beatRow.y - height / 2
            transport: sq.home.transport
        }
        HomeDial {
            x: (canvas.width - width) / 2
            y: sq.g.dial.y - height / 2
            home: sq.home
            wheel: bpmRow.wheel
            dialSize: sq.g.dial.width
            rowW: sq.g.canvasWidth
            scale_: sq.g.scale
            tapInside: false
        }
        TapPill {
            home: sq.home
            x: (canvas.width - width) / 2
            y: sq.g.tapPill.y - height / 2
            width: sq.g.tapPill.width; height: sq.g.tapPill.height
        }
        PillRowA {
            x: (canvas.width - width) / 2
            y: sq.g.chipRow.y - height / 2
            scale_: sq.g.scale
            transport: sq.home.transport
            timer: sq.home.timer
            onOpenSheet: (id) => sq.home.openSheet(id)
            onOpenTimeSig: sq.home.openTimeSig()
        }
    }
    Column {
        id: bottomBlock
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: parent.width
        Item {
            width: parent.width
            height: sq.g.navReserve
            HomeDock {
                visible: !sq.home.sidebarShown
                home: sq.home
                anchors.centerIn: parent
                width: sq.g.navPillWidth
                recordDiameter: sq.g.recordButton
            }
            RecordButton {
                visible: sq.home.sidebarShown
                anchors.centerIn: parent
                takes: sq.home.takes
                diameter: sq.g.recordButton
            }
        }
        Item { width: 1; height: 8 }
        HomeKeysStrip {
            home: sq.home
            width: parent.width
            kind: sq.home.takes.recording ? "recording" : "keys"
            keysHeight: sq.g.keysStrip - 28
        }
    }
}
