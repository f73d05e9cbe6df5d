// One block of the plan builder: the grip that reorders by dragging, the block's icon, title, subtitle
// and note, and its minutes; a tap opens the block sheet, a swipe to the left reveals the remove button.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

Item {
    id: row
    required property int index
    property Item owner: null
    readonly property var block: owner && index < owner.blocks.length ? owner.blocks[index] : ({})
    readonly property var shown: owner ? owner.presentation(block) : ({ title: "", subtitle: "", icon: "" })
    readonly property bool dragged: owner !== null && owner.dragIndex === index
    readonly property bool hasNote: block.note !== undefined && block.note !== null && String(block.note).trim() !== ""
    implicitHeight: Math.max(58, body.implicitHeight + 20)
    height: implicitHeight

    // The swipe: the content follows the finger at half its speed, opening past 40 points.
    property real swipeX: 0
    property bool open: false
    readonly property real removeW: 76
    onDraggedChanged: if (dragged) { open = false; swipeX = 0 }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bad
        visible: content.x < 0
        radius: Theme.radius.lg
        Tappable {
            anchors.right: parent.right
            width: row.removeW
            height: parent.height
            accessibilityLabel: row.owner ? row.owner.t("plan.removeBlock", "Remove block") : "Remove block"
            testId: "tap:remove-block-" + row.index
            onPress: { row.open = false; row.swipeX = 0; row.owner.removeBlock(row.index) }
            Icon { anchors.centerIn: parent; name: "trash"; size: 20; color: Theme.colors.text }
        }
    }

    Rectangle {
        id: content
        width: parent.width
        height: parent.height
        x: swipeArea.swiping ? row.swipeX : row.open ? -row.removeW : 0
        y: row.dragged ? row.owner.dragOffset : 0
        color: row.dragged ? Theme.colors.surfaceAlt : Theme.colors.surface
        radius: Theme.radius.lg
        border.width: row.dragged ? 1 : 0
        border.color: Theme.colors.primaryDim
        Behavior on x { enabled: !swipeArea.pressed; NumberAnimation { duration: 120 } }

        // The grip: three bars; held, it drags the row and stops the page scrolling.
        Item {
            id: grip
            objectName: "tap:grip-" + row.index
            width: 36
            height: parent.height
            Accessible.role: Accessible.Slider
            Accessible.name: row.owner ? row.owner.t("plan.reorderHandle", "Reorder block") : "Reorder block"
            Accessible.description: row.owner ? row.owner.t("plan.reorderHint", "Hold and drag to reorder \u00b7 swipe a block left to remove it") : ""
            Accessible.onIncreaseAction: row.owner.save(PlanRules.moveBlock(row.owner.blocks, row.index, row.index + 1))
            Accessible.onDecreaseAction: row.owner.save(PlanRules.moveBlock(row.owner.blocks, row.index, row.index - 1))
            Column {
                anchors.centerIn: parent
                spacing: 3
                Repeater { model: 3; Rectangle { width: 14; height: 2; radius: 1; color: Theme.colors.textDim } }
            }
            MouseArea {
                id: gripArea
                anchors.fill: parent
                preventStealing: true
                property real startY: 0
                property bool dragging: false
                onPressed: (m) => { startY = mapToItem(null, m.x, m.y).y; dragging = false; row.owner.gripHeld = true }
                onPositionChanged: (m) => {
                    const y = mapToItem(null, m.x, m.y).y
                    if (!dragging && Math.abs(y - startY) > 2) { dragging = true; row.owner.beginDrag(row.index) }
                    if (dragging) row.owner.moveDrag(y - startY, y)
                }
                onReleased: { if (dragging) row.owner.endDrag(); else row.owner.gripHeld = false; dragging = false }
                onCanceled: { if (dragging) row.owner.endDrag(); else row.owner.gripHeld = false; dragging = false }
            }
        }
        Icon {
            id: kindIcon
            anchors { left: grip.right; verticalCenter: parent.verticalCenter }
            name: row.shown.icon
            size: 20
            color: Theme.colors.primary
        }
        Column {
            id: body
            anchors { left: kindIcon.right; leftMargin: 12; right: minutes.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            spacing: 2
            Text { width: parent.width; text: row.shown.title; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
            Text { width: parent.width; text: row.shown.subtitle; elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
            Row {
                visible: row.hasNote
                width: parent.width
                spacing: 4
                Icon { name: "pencil"; size: 12; color: Theme.colors.textDim; anchors.verticalCenter: parent.verticalCenter }
                Text { width: parent.width - 16; text: row.hasNote ? String(row.block.note) : ""; elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.italic: true }
            }
        }
        MouseArea {
            id: swipeArea
            objectName: "tap:block-" + row.index
            anchors { left: kindIcon.left; right: minutes.left; top: parent.top; bottom: parent.bottom }
            enabled: !row.dragged
            property real startX: 0
            property bool swiping: false
            onPressed: (m) => { startX = m.x; swiping = false }
            onPositionChanged: (m) => {
                const dx = m.x - startX
                if (!swiping && Math.abs(dx) > 6) swiping = true
                if (swiping) row.swipeX = Math.max(-row.removeW, Math.min(0, (row.open ? -row.removeW : 0) + dx / 2))
            }
            onReleased: {
                if (swiping) { row.open = row.swipeX < -40; row.swipeX = 0 }
                else if (row.open) row.open = false
                else row.owner.openSheet(row.index)
                swiping = false
            }
            onCanceled: { swiping = false; row.swipeX = 0 }
        }
        Tappable {
            id: minutes
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            width: minText.implicitWidth + 20
            height: 36
            testId: "tap:block-minutes-" + row.index
            accessibilityLabel: minText.text
            onPress: row.owner.padIndex = row.index
            Rectangle { anchors.fill: parent; radius: height / 2; color: Theme.colors.surfaceAlt }
            Text {
                id: minText
                anchors.centerIn: parent
                text: row.owner ? row.owner.t("plan.minutes", "{{min}} min", { min: row.owner.minutesOf(row.block) }) : ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
            }
        }
        Rectangle { visible: row.index > 0 && !row.dragged; width: parent.width - 16; x: 16; height: Theme.hairline; color: Theme.colors.border }
    }
}
