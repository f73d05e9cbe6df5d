// The tempo row: "−", the tempo number (a tap opens the BPM keypad, a long press the practice-tempo
// panel), "+", and the practice-tempo badge while the percentage is not 100.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: row
    property QtObject home: null
    property real numeral: 84
    property real wheelWidth: 200
    property real buttonSize: 44
    property real iconSize: 22
    property real gap: 8
    // The layout leaves room under the row (the beat row stands above it).
    property bool badgeBelow: false
    readonly property alias wheel: wheel
    readonly property real percent: home && home.transport ? home.transport.metronome.tempoPercent : 100

    implicitWidth: wheelWidth + 2 * (buttonSize + gap)
    implicitHeight: Math.max(1.16 * numeral, buttonSize)

    Tappable {
        id: minus
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        accessibilityLabel: "Decrease tempo by 1"
        repeat: true
        round: true; size: row.buttonSize
        onPress: row.home.entry.step(-1)
        Rectangle {
            width: row.buttonSize; height: width; radius: width / 2; color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
            Icon { anchors.centerIn: parent; name: "minus"; size: row.iconSize; color: Theme.colors.text }
        }
    }
    Tappable {
        id: wheelTap
        anchors.centerIn: parent
        width: row.wheelWidth
        height: 1.16 * row.numeral
        accessibilityLabel: "Edit tempo"
        hitSlop: 0
        onPress: row.home.editTempo()
        onLongPress: row.home.openPercentPanel()
        LiveBpmWheel {
            id: wheel
            width: row.wheelWidth
            big: row.numeral
            bpm: row.home && row.home.transport ? row.home.transport.bpm : 120
        }
    }
    Tappable {
        id: plus
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        accessibilityLabel: "Increase tempo by 1"
        repeat: true
        round: true; size: row.buttonSize
        onPress: row.home.entry.step(1)
        Rectangle {
            width: row.buttonSize; height: width; radius: width / 2; color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
            Icon { anchors.centerIn: parent; name: "plus"; size: row.iconSize; color: Theme.colors.text }
        }
    }
    // Raised beside the digits, inside the row: below it the beat row stays clear.
    Tappable {
        id: badge
        visible: Math.round(row.percent) !== 100
        readonly property real beside: wheelTap.x + (wheelTap.width + wheel.numberWidth) / 2 + 4
        // Under the digits where the row is too narrow beside them and nothing lies below it.
        readonly property bool under: row.badgeBelow && beside + width + 2 > plus.x
        x: under ? (row.width - width) / 2 : Math.min(beside, plus.x - width - 2)
        y: under ? wheelTap.y + wheelTap.height - 4 : wheelTap.y + Math.max(0, 0.14 * row.numeral - 4)
        testId: "tap:tempo-pct"
        accessibilityLabel: "Practice tempo"
        onPress: row.home.openPercentPanel()
        Rectangle {
            width: pctText.implicitWidth + 16; height: 22; radius: 11
            color: Qt.rgba(0.886, 0.639, 0.235, 0.14)
            border.width: 1; border.color: Theme.colors.primaryDim
            Text { id: pctText; anchors.centerIn: parent; text: Math.round(row.percent) + "%"; color: Theme.colors.primary; font.pixelSize: 12; font.weight: Font.DemiBold }
        }
    }
}
