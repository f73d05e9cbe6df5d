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
    Tappable {
        visible: Math.round(row.percent) !== 100
        anchors { horizontalCenter: parent.horizontalCenter; top: wheelTap.bottom; topMargin: -6 }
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
