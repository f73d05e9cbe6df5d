// The general pressable around any content; round with `size` it is a circle of that diameter.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Item {
    id: root
    // Set by an overlay under the tour on the controls that would leave it.
    property bool tourGuard: false
    // Marks a control that closes the overlay it sits in, whatever its label.
    property bool closesModal: false
    property string accessibilityLabel: ""
    property bool disabled: false
    property real hitSlop: 10
    property bool round: false
    property real size: 0
    property bool repeat: false
    // How long a press must last to count as a long press.
    property alias holdMs: area.pressAndHoldInterval
    property string tourAnchor: ""
    // Replaces the identifier made from the label where a control is named apart from what it says.
    property string testId: ""
    readonly property string actionId: testId !== "" ? testId : Kit.id("tap", accessibilityLabel)
    readonly property bool tourBlocked: Kit.tourRunning && Kit.exitDisabled(actionId)
    readonly property bool pressed: area.pressed
    readonly property bool hovered: area.containsMouse && !hoverStale
    // An overlay that opened over a resting pointer leaves no hover behind when it closes: the hover
    // comes back once the pointer moves.
    property bool hoverStale: false
    property point staleAt
    readonly property bool overlaid: Overlays.keyboardClaimed
    onOverlaidChanged: if (overlaid) { hoverStale = true; staleAt = Qt.point(area.mouseX, area.mouseY) }
    default property alias content: holder.data
    signal press()
    signal longPress()

    objectName: actionId
    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel
    implicitWidth: round && size > 0 ? size : holder.childrenRect.width
    implicitHeight: round && size > 0 ? size : holder.childrenRect.height
    opacity: disabled ? 0.4 : area.pressed ? 0.6 : hovered ? 0.75 : 1
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""

    // A round control is as large as its centred content. childrenRect moves with every re-centring,
    // so the holder takes it a turn later rather than sizing itself again from inside its own change.
    property size roundContent: Qt.size(0, 0)
    Binding {
        target: root
        property: "roundContent"
        when: root.round
        value: Qt.size(holder.childrenRect.width, holder.childrenRect.height)
        delayed: true
    }
    Item {
        id: holder
        objectName: "holder"
        anchors.centerIn: root.round ? parent : undefined
        width: root.round ? root.roundContent.width : parent.width
        height: root.round ? root.roundContent.height : parent.height
    }
    PressArea {
        id: area
        hitSlop: root.hitSlop
        repeat: root.repeat
        inert: root.disabled || root.tourBlocked || root.tourGuard
        onActivated: root.press()
        onHeld: root.longPress()
        onPressedChanged: if (pressed) root.hoverStale = false
        onExited: root.hoverStale = false
        onPositionChanged: (mouse) => {
            if (root.hoverStale && Math.abs(mouse.x - root.staleAt.x) + Math.abs(mouse.y - root.staleAt.y) > 1)
                root.hoverStale = false
        }
    }
}
