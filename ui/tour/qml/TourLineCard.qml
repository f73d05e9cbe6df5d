// One of the two line-card slots: a hero plate or a callout card beside its ring, with its arrow and,
// for a line that waits for the user, the Next button revealed after the line's reading time.
import QtQuick
import Tarvello.Kit
import Tarvello.TourHost

Item {
    id: slot
    property QtObject tour: null
    // What the slot shows: the line, its ring and card side, and the spot sequence it came with.
    property var entry: null
    property bool current: false
    property bool interactive: false
    property real shown: 0
    property real fadeMs: 180
    property string nextLabel: "Next"
    readonly property var line: entry ? entry.line : ({})
    readonly property bool hero: line.hero === true
    readonly property bool waitsForNext: entry !== null && line.action !== true && line.auto !== true
    readonly property bool hasEyebrow: (line.eb || "") !== ""
    readonly property real winW: parent ? parent.width : 0
    readonly property real winH: parent ? parent.height : 0
    readonly property rect box: entry === null ? Qt.rect(0, 0, 0, 0)
        : hero ? Qt.rect(24, Math.max(0, (winH - card.height) / 2), card.width, card.height)
        : tour.lineBox(line, entry.ring, entry.hasRing, entry.cardSide, card.width, card.height, winW, winH)
    anchors.fill: parent
    visible: opacity > 0
    opacity: shown
    Behavior on opacity { NumberAnimation { duration: slot.fadeMs } }

    // Reading time, counted only while this card is current and the tour is not paused.
    property real counted: 0
    property bool revealed: false
    property bool nextActive: false
    onEntryChanged: { counted = 0; revealed = false; nextActive = false; hint.stop(); nudgeMove.stop(); nudge.nudgeX = 0 }
    readonly property real readMs: entry ? tour.readingMs(line.text || "") : 0
    readonly property real revealMs: tour && tour.reducedMotion ? 0 : tour.ms.nextReveal
    Timer {
        interval: 60
        repeat: true
        running: slot.current && slot.waitsForNext && !slot.nextActive && tour !== null && !tour.paused
        onTriggered: {
            slot.counted += interval
            if (!slot.revealed && slot.counted >= slot.readMs) slot.revealed = true
            if (slot.counted >= slot.readMs + slot.revealMs) {
                slot.nextActive = true
                tour.setNextReady(slot.entry.seq)
                if (!tour.reducedMotion) hint.begin()
            }
        }
    }

    TourArrow {
        objectName: "view:tour-card-arrow"
        visible: !slot.hero && slot.entry !== null && slot.entry.hasRing && (slot.line.action === true || slot.line.arrow === true)
        card: slot.box
        color: (slot.line.arrowColor || "") !== "" ? slot.line.arrowColor : Qt.rgba(1, 1, 1, 0.88)
        target: slot.entry && slot.entry.hasRing ? slot.entry.ring : Qt.rect(0, 0, 0, 0)
    }

    Rectangle {
        id: card
        objectName: slot.current ? "view:tour-line-card" : "view:tour-line-card-old"
        x: slot.box.x
        y: slot.box.y
        width: slot.hero ? Math.max(0, slot.winW - 48) : tour.lineWidth(slot.line, slot.winW)
        height: body.implicitHeight + 36 + (slot.waitsForNext ? 44 + 10 : 0)
        radius: 14
        color: Qt.rgba(16 / 255, 16 / 255, 21 / 255, 0.93)
        border.color: Qt.rgba(1, 1, 1, 0.06)
        enabled: slot.interactive

        Column {
            id: body
            x: 18
            y: 18 + (slot.waitsForNext && !slot.revealed ? 29 : 0)
            width: card.width - 36
            spacing: 8
            Behavior on y { NumberAnimation { duration: slot.revealMs; easing.type: Easing.OutCubic } }
            Text {
                objectName: "label:tour-eyebrow"
                visible: slot.hasEyebrow
                width: parent.width
                horizontalAlignment: slot.hero || slot.line.centered ? Text.AlignHCenter : Text.AlignLeft
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: slot.line.eb || ""
                color: slot.line.capsEyebrow ? Theme.colors.primary : Theme.colors.text
                font.pixelSize: slot.hero ? 13 : slot.line.capsEyebrow ? 20 : 21
                font.letterSpacing: slot.line.capsEyebrow || slot.hero ? 1.6 : 0
                font.capitalization: slot.hero ? Font.AllUppercase : Font.MixedCase
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "label:tour-line"
                width: parent.width
                horizontalAlignment: slot.hero || slot.line.centered ? Text.AlignHCenter : Text.AlignLeft
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: slot.line.text || ""
                color: "white"
                font.pixelSize: slot.hero ? 22 : slot.hasEyebrow ? 17 : 19
                font.weight: slot.hero ? Font.DemiBold : Font.Normal
            }
        }

        Tappable {
            id: next
            objectName: "tap:tour-next"
            testId: "tap:tour-next"
            accessibilityLabel: slot.nextLabel
            visible: slot.waitsForNext
            round: true
            size: 44
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            opacity: slot.revealed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: slot.revealMs } }
            disabled: !slot.nextActive || !slot.interactive
            property int notedSeq: -1
            onPressedChanged: if (pressed && slot.tour) notedSeq = slot.tour.spotSeq
            onPress: if (slot.tour) slot.tour.tapToContinue(notedSeq)
            Rectangle {
                width: 44
                height: 44
                radius: 22
                color: Theme.colors.primary
                Icon {
                    id: nudge
                    anchors.verticalCenter: parent.verticalCenter
                    x: (parent.width - width) / 2 + nudgeX
                    property real nudgeX: 0
                    name: "arrowR"
                    size: 22
                    color: Theme.colors.textOnAccent
                }
            }
            // Three nudges to the right, each after a pause; the pauses are timers, so that waiting
            // draws no frame.
            Timer {
                id: hint
                property int nudges: 0
                interval: slot.tour ? slot.tour.ms.hintDelay : 0
                function begin() { nudges = 0; start() }
                onTriggered: nudgeMove.start()
            }
            SequentialAnimation {
                id: nudgeMove
                NumberAnimation { target: nudge; property: "nudgeX"; to: 3; duration: slot.tour ? slot.tour.ms.hintOut : 0; easing.type: Easing.OutQuad }
                NumberAnimation { target: nudge; property: "nudgeX"; to: 0; duration: slot.tour ? slot.tour.ms.hintBack : 0; easing.type: Easing.InOutQuad }
                onFinished: if (++hint.nudges < 3) hint.start()
            }
        }
    }
}
