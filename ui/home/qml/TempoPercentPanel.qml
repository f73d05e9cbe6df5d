// The practice-tempo panel: a card floating at the bottom of the console with "−", the percentage,
// "+", a slider from 25 to 200 (benchmark and snap at 100) and the way to type an exact value.
import QtQuick
import Tarvello.Kit

Item {
    id: panel
    property QtObject home: null
    property bool open: false
    property bool landscape: false
    readonly property real percent: home && home.transport ? home.transport.metronome.tempoPercent : 100
    signal close()
    signal typePercent()
    visible: open || card.opacity > 0

    Tappable {
        anchors.fill: parent
        visible: panel.open
        testId: "tap:backdrop-tempo-pct"
        accessibilityLabel: "Close"
        hitSlop: 0
        onPress: panel.close()
    }
    Rectangle {
        id: card
        objectName: "view:tempo-pct-panel"
        width: panel.landscape ? Math.min(420, 0.96 * panel.width) : 0.96 * panel.width
        height: column.implicitHeight + 32
        anchors.horizontalCenter: parent.horizontalCenter
        y: panel.height - height - 16 + (panel.open ? 0 : 24)
        opacity: panel.open ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        radius: 18
        color: Theme.colors.surface
        border.width: 1; border.color: Theme.hairGlass
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            Item {
                width: parent.width; height: 28
                Text { text: "Tempo %"; color: Theme.colors.text; font.pixelSize: 16; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                Tappable {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    testId: "tap:close-tempo-pct"
                    accessibilityLabel: "Close"
                    round: true; size: 28
                    onPress: panel.close()
                    Icon { name: "close"; size: 16; color: Theme.colors.textDim }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 18
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Decrease practice tempo"
                    repeat: true; round: true; size: 40
                    onPress: panel.home.entry.stepPercent(-1)
                    Icon { name: "minus"; size: 20; color: Theme.colors.text }
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Type practice tempo"
                    onPress: panel.typePercent()
                    Text {
                        text: Math.round(panel.percent) + "%"
                        color: Math.round(panel.percent) !== 100 ? Theme.colors.primary : Theme.colors.text
                        font.pixelSize: 32; font.weight: Font.Light
                    }
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Increase practice tempo"
                    repeat: true; round: true; size: 40
                    onPress: panel.home.entry.stepPercent(1)
                    Icon { name: "plus"; size: 20; color: Theme.colors.text }
                }
            }
            Item {
                width: parent.width; height: 14
                Repeater {
                    model: [25, 50, 75, 100, 150, 200]
                    Text {
                        required property int modelData
                        x: panel.home.entry.percentScaleX(modelData, slider.width) - width / 2
                        text: modelData
                        color: Theme.colors.textDim
                        font.pixelSize: 10
                    }
                }
            }
            Slider {
                id: slider
                width: parent.width
                accessibilityLabel: "Practice tempo"
                min: 25; max: 200
                value: panel.percent
                benchmark: 100
                ticks: [25, 50, 75, 100, 125, 150, 175, 200]
                snap: [100]
                snapRadius: 4
                onChange: (v) => panel.home.entry.slidePercent(v)
            }
            Tappable {
                anchors.horizontalCenter: parent.horizontalCenter
                accessibilityLabel: "Tap to type an exact %"
                onPress: panel.typePercent()
                Text { text: "Tap to type an exact %"; color: Theme.colors.textDim; font.pixelSize: 12 }
            }
        }
    }
}
