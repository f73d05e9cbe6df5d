// The numeric keypad: digits, an optional point, backspace and OK, from the screen or the hardware
// keys (taken ahead of every other listener while open). OK and Enter emit `submit(text)`; Escape,
// the backdrop and the close request emit `close`. It never hides itself.
import QtQuick
import Tarvello.Kit

TourSafeModal {
    id: pad
    property string title: ""
    property string initial: ""
    property bool decimal: false
    property int maxLen: 6
    property int intDigits: -1
    property int maxDecimals: -1
    property bool replaceOnType: false
    // Phone landscape, or any window too low for the tall card: the readout beside the grid.
    property bool wide: host !== null && (host.phoneLandscape === true || host.height < 560)
    readonly property alias text: state.text
    signal submit(string text)
    signal close()
    tourSurface: "keypad"
    escapeCloses: false
    onRequestClose: close()
    onShownChanged: if (shown) state.open(initial)
    // Shown and given its value by one change (a row's index): the value may come second.
    onInitialChanged: if (shown) state.open(initial)

    KeypadState {
        id: state
        decimal: pad.decimal
        maxLen: pad.maxLen
        intDigits: pad.intDigits
        maxDecimals: pad.maxDecimals
        replaceOnType: pad.replaceOnType
    }
    function key(name) {
        if (name === "escape") close()
        else if (name === "enter") submit(state.text)
        else if (name === "backspace") state.backspace()
        else if (name === "." || name === ",") state.point()
        else state.digit(Number(name))
    }
    KeyCapture {
        active: pad.shown
        claims: false
        keys: ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "backspace", "enter", "escape"].concat(pad.decimal ? [".", ","] : [])
        onPressed: (name) => pad.key(name)
    }

    component Key: Item {
        id: k
        property string label
        property string a11y: label
        property bool tourGuard: false
        readonly property string actionId: Kit.id("key", a11y)
        signal act()
        objectName: actionId
        Accessible.role: Accessible.Button
        Accessible.name: a11y
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.md
            color: area.pressed ? Theme.colors.border : Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Text {
                anchors.centerIn: parent
                text: k.label
                color: Theme.colors.text
                font.pixelSize: 24
                font.weight: Font.Medium
            }
        }
        PressArea { id: area; inert: k.tourGuard || (Kit.tourRunning && Kit.exitDisabled(k.actionId)); onActivated: k.act() }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { objectName: "tap:backdrop-keypad"; anchors.fill: parent; onClicked: pad.close() }
    }
    Rectangle {
        id: card
        objectName: "view:keypad-card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, pad.wide ? 520 : 320)
        height: (pad.wide ? Math.max(grid.height, side.implicitHeight) : side.implicitHeight + 12 + grid.height + 12 + 48) + 40
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: Theme.hairline
        border.color: Theme.colors.border
        MouseArea { anchors.fill: parent }

        Column {
            id: side
            x: 20
            y: 20
            width: pad.wide ? (card.width - 40 - 12) / 2.1 : card.width - 40
            spacing: 12
            Text {
                width: parent.width
                text: pad.title.toUpperCase()
                color: Theme.colors.textDim
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
            }
            Rectangle {
                width: parent.width
                height: readout.implicitHeight + 20
                radius: Theme.radius.md
                color: Theme.colors.surfaceAlt
                Text {
                    id: readout
                    objectName: "label:keypad-readout"
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    text: state.readout
                    elide: Text.ElideLeft
                    color: Theme.colors.text
                    font.family: Theme.font.tnum
                    font.pixelSize: 40
                }
            }
            Tappable {
                // The OK button also stands below the grid when the card is narrow.
                visible: pad.wide
                width: parent.width
                height: 48
                testId: "key:ok"
                accessibilityLabel: "OK"
                hitSlop: 0
                tourAnchor: pad.wide && pad.shown ? "kpDone" : ""
                onPress: pad.submit(state.text)
                Rectangle { anchors.fill: parent; radius: 24; color: Theme.colors.primary
                    Text { anchors.centerIn: parent; text: "OK"; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.md; font.weight: Font.Bold } }
            }
        }
        Grid {
            id: grid
            x: pad.wide ? side.x + side.width + 12 : 20
            y: pad.wide ? 20 : side.y + side.implicitHeight + 12
            readonly property real w: pad.wide ? card.width - 40 - side.width - 12 : card.width - 40
            columns: 3
            columnSpacing: w * 0.035
            rowSpacing: 8
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9"]
                Key { width: grid.w * 0.31; height: 54; label: modelData; onAct: pad.key(modelData) }
            }
            Key { width: grid.w * 0.31; height: 54; label: "."; a11y: "Point"; visible: pad.decimal; onAct: pad.key(".") }
            Item { width: grid.w * 0.31; height: 54; visible: !pad.decimal }
            Key { width: grid.w * 0.31; height: 54; label: "0"; onAct: pad.key("0") }
            Key { width: grid.w * 0.31; height: 54; label: "\u232B"; a11y: "Backspace"; onAct: pad.key("backspace") }
        }
        Tappable {
            visible: !pad.wide
            x: 20
            y: grid.y + grid.height + 12
            width: grid.w
            height: 48
            testId: "key:ok"
            accessibilityLabel: "OK"
            hitSlop: 0
            opacity: pressed ? 0.8 : 1
            tourAnchor: !pad.wide && pad.shown ? "kpDone" : ""
            onPress: pad.submit(state.text)
            Rectangle { anchors.fill: parent; radius: 24; color: Theme.colors.primary
                Text { anchors.centerIn: parent; text: "OK"; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.md; font.weight: Font.Bold } }
        }
    }
}
