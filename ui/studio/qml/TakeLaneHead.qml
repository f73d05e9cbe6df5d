// The head of one lane of the two-lane view: its name, the gain readout, mute and solo, the fader
// (−24 dB, read "−∞", to +12 dB, snapping to 0 dB) and, on the take lane, the takes menu's control.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: head
    property string lane: "backing"   // or "take"
    property string label: ""
    property string gainText: "0 dB"
    property real faderDb: 0
    property bool muted: false
    property bool soloed: false
    property bool dim: false
    property bool showFader: true
    property bool optionsShown: false
    readonly property alias optionsItem: options
    signal mute()
    signal solo()
    signal fader(real gainDb)
    signal openOptions()

    objectName: "view:studio-lane-head-" + lane
    implicitWidth: 168
    radius: Theme.radius.sm
    color: Theme.colors.surfaceAlt
    border.width: Theme.hairline
    border.color: Theme.colors.border
    opacity: dim ? 0.6 : 1

    // A phone's lanes are lower: the fader goes beside the switches.
    readonly property bool tight: height < 90
    Column {
        anchors { fill: parent; margins: head.tight ? 4 : Theme.spacing(0.75) }
        spacing: head.tight ? 0 : Theme.spacing(0.5)
        Item {
            width: parent.width
            height: 18
            NameText { anchors { left: parent.left; right: gainTop.left; rightMargin: Theme.spacing(0.5); verticalCenter: parent.verticalCenter } }
            GainText { id: gainTop; anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
        }
        Item {
            width: parent.width
            height: head.tight ? 36 : switches.height
            Row {
                id: switches
                anchors.verticalCenter: head.tight ? parent.verticalCenter : undefined
                spacing: Theme.spacing(0.5)
                LaneSwitch {
                    testId: "tap:studio-lane-mute-" + head.lane
                    accessibilityLabel: head.lane === "take" ? "Mute the take" : "Mute the backing"
                    text: "M"
                    on: head.muted
                    onPress: head.mute()
                }
                LaneSwitch {
                    testId: "tap:studio-lane-solo-" + head.lane
                    accessibilityLabel: head.lane === "take" ? "Solo the take" : "Solo the backing"
                    text: "S"
                    on: head.soloed
                    onPress: head.solo()
                }
                Tappable {
                    id: options
                    visible: head.optionsShown
                    testId: head.lane === "take" ? "tap:studio-take-options" : "tap:studio-lane-options-" + head.lane
                    accessibilityLabel: "Take options"
                    width: 28; height: 22
                    Rectangle {
                        width: 28; height: 22; radius: 4
                        color: "transparent"
                        border.color: Theme.colors.border
                        Icon { anchors.centerIn: parent; name: "dots"; size: 14; color: Theme.colors.text }
                    }
                    onPress: head.openOptions()
                }
            }
            Slider {
                visible: head.tight && head.showFader
                objectName: "slider:studio-lane-fader-" + head.lane + "-beside"
                anchors { left: switches.right; leftMargin: Theme.spacing(0.75); right: parent.right; verticalCenter: parent.verticalCenter }
                height: 36
                accessibilityLabel: head.lane === "take" ? "Take volume" : "Backing volume"
                min: -24; max: 12
                value: head.faderDb
                unity: 0
                ticks: [0]
                snap: [0]; snapRadius: 0.8
                onChange: (v) => head.fader(v)
            }
        }
        Slider {
            visible: !head.tight && head.showFader
            objectName: "slider:studio-lane-fader-" + head.lane
            width: parent.width
            height: 36
            accessibilityLabel: head.lane === "take" ? "Take volume" : "Backing volume"
            min: -24; max: 12
            value: head.faderDb
            unity: 0
            ticks: [0]
            snap: [0]; snapRadius: 0.8
            onChange: (v) => head.fader(v)
        }
    }

    component NameText: Text {
        objectName: "label:studio-lane-name-" + head.lane
        text: head.label
        elide: Text.ElideRight
        color: head.lane === "take" ? Theme.colors.accent : Theme.colors.text
        font.pixelSize: Theme.font.size.xs
        font.weight: Font.DemiBold
    }
    component GainText: Text {
        objectName: "label:studio-lane-gain-" + head.lane
        text: head.gainText
        color: Theme.colors.textDim
        font.family: Theme.font.tnum
        font.pixelSize: Theme.font.size.xs
    }

    component LaneSwitch: Tappable {
        id: sw
        property string text: ""
        property bool on: false
        width: 28; height: 22
        Rectangle {
            width: 28; height: 22; radius: 4
            color: sw.on ? (sw.text === "S" ? Theme.colors.accent : Theme.colors.primary) : "transparent"
            border.color: sw.on ? "transparent" : Theme.colors.border
            Text {
                anchors.centerIn: parent
                text: sw.text
                color: sw.on ? Theme.colors.textOnAccent : Theme.colors.text
                font.pixelSize: Theme.font.size.xs
                font.weight: Font.Bold
            }
        }
    }
}
