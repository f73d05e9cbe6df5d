// The desktop layout: the hero column (tuner row, section chips, tempo row, beat row with the
// time-signature button, dial, keyboard strip) and the rail of settings cards on the right.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

Item {
    id: desk
    property QtObject home: null
    readonly property var g: home.desktopGeometry
    readonly property var meter: home.transport ? home.transport.effectiveMeter : ({ beatsPerBar: 4, denominator: 4 })
    objectName: "view:home-desktop"

    Flickable {
        id: hero
        objectName: "view:home-hero"
        x: 12
        y: 12
        width: desk.g.heroWidth
        height: desk.height - 24
        contentHeight: heroColumn.height
        clip: true
        ScrollIndicator { flickable: hero }
        Tour.scroller: true
        onHeightChanged: desk.home.measureHero(height)
        Column {
            id: heroColumn
            width: hero.width
            spacing: 10
            HomeTunerRow {
                visible: desk.g.tunerRow
                home: desk.home
                width: desk.g.contentWidth
                anchors.horizontalCenter: parent.horizontalCenter
            }
            SectionChipsRow {
                home: desk.home
                desktop: true
                width: desk.g.contentWidth
                anchors.horizontalCenter: parent.horizontalCenter
            }
            HomeBpmRow {
                id: bpmRow
                home: desk.home
                anchors.horizontalCenter: parent.horizontalCenter
                width: desk.g.contentWidth - 2 * 70
                numeral: 86
                buttonSize: 40
                wheelWidth: desk.g.wheelWidth
            }
            Item {
                width: parent.width
                height: 40
                Row {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -14
                    spacing: 18
                    MetroDots { anchors.verticalCenter: parent.verticalCenter; transport: desk.home.transport }
                    Tappable {
                        anchors.verticalCenter: parent.verticalCenter
                        accessibilityLabel: "Time signature"
                        tourAnchor: "pillTs"
                        onPress: if (Console.tourAllowsAction()) desk.home.openTimeSig()
                        Rectangle {
                            width: tsText.implicitWidth + 20; height: 30; radius: 15
                            color: Qt.rgba(1, 1, 1, 0.05)
                            border.width: 1; border.color: Theme.hairGlass
                            Text {
                                id: tsText
                                anchors.centerIn: parent
                                text: desk.meter.beatsPerBar + "/" + desk.meter.denominator
                                color: Theme.colors.text
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }
            HomeDial {
                anchors.horizontalCenter: parent.horizontalCenter
                home: desk.home
                wheel: bpmRow.wheel
                dialSize: desk.g.dial
                rowW: desk.g.heroWidth
                scale_: desk.g.iconScale
            }
            Item { width: 1; height: 8 }
            HomeKeysStrip {
                home: desk.home
                width: desk.g.contentWidth
                anchors.horizontalCenter: parent.horizontalCenter
                kind: desk.home.takes.recording ? "recording" : desk.home.entry.pianoFolded ? "handle" : "keys"
                keysHeight: 72
            }
        }
        RecordButton {
            x: hero.width - width - desk.g.recordRight
            y: desk.g.recordTop
            takes: desk.home.takes
            diameter: 44
        }
    }

    // The rail: four cards, in two columns as high as the hero, or one scrolling stack.
    Flickable {
        id: rail
        objectName: "view:home-rail"
        Tour.anchor: "pillRow"
        // Reaching into the window's margin, where the scroll indicator runs clear of the cards.
        anchors { right: parent.right; rightMargin: 2; top: parent.top; topMargin: 12; bottom: parent.bottom; bottomMargin: 12 }
        width: desk.g.railWidth + 10
        contentHeight: desk.g.columns === 2 ? height : stack.height
        clip: true
        ScrollIndicator { flickable: rail }
        Row {
            visible: desk.g.columns === 2
            spacing: 12
            Repeater {
                model: desk.g.columns === 2 ? [0, 1] : []
                Column {
                    required property int modelData
                    spacing: 12
                    Repeater {
                        model: desk.g.cards.filter((c) => c.column === modelData)
                        RailCard {
                            required property var modelData
                            home: desk.home
                            sheet: modelData.sheet
                            fixedHeight: modelData.height
                        }
                    }
                }
            }
        }
        Column {
            id: stack
            visible: desk.g.columns === 1
            spacing: 14
            Repeater {
                model: desk.g.columns === 1 ? desk.g.cards : []
                RailCard {
                    required property var modelData
                    home: desk.home
                    sheet: modelData.sheet
                }
            }
        }
    }
}
