// The tuner route: note, cents and frequency, the strobe, the meter, the input source and A4.
import QtQuick
import QtQuick.Window
import Tarvello.Kit
import Tarvello.Tuner

Rectangle {
    id: screen
    objectName: "screen:tuner"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})  // the route's parameters
    readonly property QtObject tuner: app ? app.tuner : null
    readonly property QtObject store: tuner ? tuner.store : null
    readonly property QtObject feed: tuner ? tuner.feed : null
    readonly property bool on: store ? store.on : false
    readonly property bool phoneLandscape: layout ? layout.landscape : false
    property bool infoShown: false
    color: Theme.colors.bg

    onFocusedChanged: if (focused && tuner) tuner.countUse("screen")
    Component.onCompleted: if (focused && tuner) tuner.countUse("screen")

    TunerReadout { id: readout; objectName: "model:tuner-readout" }
    // The timing trace (TQ_TUNER_TRACE=1) notes when what was shown reached the window.
    Connections {
        target: readout.timing ? screen.Window.window : null
        function onFrameSwapped() { readout.drawn() }
    }
    TunerWatch { store: screen.store; active: screen.visible }
    Connections {
        target: screen.feed
        enabled: screen.on
        function onReading(reading) { readout.reading(reading) }
    }
    onOnChanged: if (!on) readout.clear()
    Timer { interval: 200; repeat: true; running: screen.visible && readout.hasReading; onTriggered: readout.check() }

    readonly property color readingColor: !readout.hasReading ? Theme.colors.textDim
                                          : readout.inTune ? Theme.colors.good : Theme.colors.accent

    component Readout: Column {
        spacing: 4
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Text {
                objectName: "label:tuner-note"
                text: readout.hasReading ? readout.note : "\u2014"
                color: screen.readingColor
                font.pixelSize: 72
                font.weight: Font.Bold
            }
            Text {
                objectName: "label:tuner-octave"
                visible: readout.hasReading
                text: readout.octave
                color: screen.readingColor
                font.pixelSize: 26
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
            }
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: readout.hasReading ? Math.max(0.35, Math.min(1, (readout.clarity - 0.5) / 0.4)) : 1
            Text {
                objectName: "label:tuner-cents"
                anchors.horizontalCenter: parent.horizontalCenter
                text: readout.hasReading ? readout.centsLabel(false) : "\u2014"
                color: screen.readingColor
                font.pixelSize: Theme.font.size.xl
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "label:tuner-hz"
                anchors.horizontalCenter: parent.horizontalCenter
                text: readout.hasReading ? readout.hz.toFixed(1) + " Hz" : screen.on ? "Listening\u2026" : "Tuner"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.md
            }
        }
    }

    component SourceCard: Card {
        width: parent ? Math.min(parent.width, 420) : 420
        Item {
            width: parent.width
            height: 44
            Tappable {
                accessibilityLabel: "Source"
                anchors { left: parent.left; right: info.left; top: parent.top; bottom: parent.bottom }
                onPress: if (screen.app) screen.app.navigator.navigate("Settings")
                // As wide as the button: a long input name ends short of the info button.
                Column {
                    y: (44 - height) / 2
                    width: parent.width - Theme.spacing(1)
                    Text { text: "Source"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    Text {
                        objectName: "label:tuner-source"
                        width: parent.width
                        text: screen.tuner ? screen.tuner.inputName : "Auto-detect"
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.md
                        elide: Text.ElideRight
                    }
                }
            }
            Tappable {
                id: info
                accessibilityLabel: "Source info"
                width: 40
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                onPress: screen.infoShown = !screen.infoShown
                Rectangle {
                    x: (40 - width) / 2
                    y: (44 - height) / 2
                    width: 22
                    height: 22
                    radius: 11
                    color: "transparent"
                    border.width: 1.5
                    border.color: screen.infoShown ? Theme.colors.text : Theme.colors.textDim
                    Text {
                        anchors.centerIn: parent
                        text: "i"
                        color: screen.infoShown ? Theme.colors.text : Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                        font.weight: Font.Bold
                    }
                }
            }
        }
        Text {
            objectName: "label:tuner-source-info"
            visible: screen.infoShown
            width: parent.width
            wrapMode: Text.Wrap
            text: "The built-in mic is fine but picks up room noise. For the best, sub-cent accuracy plug in an external input and pick it in Settings."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Tap to change it in Settings \u2192 Audio."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Stepper {
            label: "A4 Hz"
            value: screen.tuner ? Math.round(screen.tuner.referenceHz) : 440
            onDec: if (screen.tuner) screen.tuner.stepReference(-1)
            onInc: if (screen.tuner) screen.tuner.stepReference(1)
        }
    }

    Row {
        id: header
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: Theme.spacing(1) }
        spacing: Theme.spacing(1.5)
        Text {
            text: "Tuner"
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.DemiBold
        }
        Toggle {
            objectName: "toggle:tuner"
            accessibilityLabel: "Tuner"
            value: screen.on
            onValueChange: (v) => { if (screen.store) screen.store.setOn(v) }
        }
    }

    Flickable {
        id: scroller
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; topMargin: Theme.spacing(1) }
        contentWidth: width
        contentHeight: screen.phoneLandscape ? landscapeBody.height + Theme.spacing(2) : portraitBody.height + Theme.spacing(2)
        clip: true
        ScrollIndicator { flickable: scroller }
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: portraitBody
            visible: !screen.phoneLandscape
            width: scroller.width
            spacing: Theme.spacing(2)
            Readout { anchors.horizontalCenter: parent.horizontalCenter }
            StrobeTuner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 260
                feed: screen.feed
                active: screen.on && portraitBody.visible
            }
            TunerMeter {
                anchors.horizontalCenter: parent.horizontalCenter
                feed: portraitBody.visible ? screen.feed : null
            }
            Item {
                width: parent.width
                height: portraitCard.height
                SourceCard { id: portraitCard; anchors.horizontalCenter: parent.horizontalCenter; width: Math.min(parent.width - Theme.spacing(4), 420) }
            }
        }

        Row {
            id: landscapeBody
            visible: screen.phoneLandscape
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacing(3)
            Row {
                spacing: Theme.spacing(2)
                Readout { anchors.verticalCenter: parent.verticalCenter }
                StrobeTuner {
                    objectName: "view:tuner-strobe-landscape"
                    size: Math.max(140, Math.min(220, screen.Window.height - 180))
                    feed: screen.feed
                    active: screen.on && landscapeBody.visible
                }
            }
            Column {
                spacing: Theme.spacing(2)
                TunerMeter {
                    objectName: "view:tuner-meter-landscape"
                    width: Math.max(240, Math.round(screen.Window.width / 2) - 72)
                    feed: landscapeBody.visible ? screen.feed : null
                }
                SourceCard { width: Math.max(240, Math.round(screen.Window.width / 2) - 72) }
            }
        }
    }
}
