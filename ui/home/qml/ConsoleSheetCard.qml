// A settings panel of the console as a centred card: its body shrinks to fit (down to 0.6) before it
// scrolls, and is measured again whenever its height changes.
import QtQuick
import Tarvello.Kit
import Tarvello.Home

Rectangle {
    id: card
    property real maxHeight: 400
    property var tb: (id) => id
    default property alias body: holder.data
    signal close()

    readonly property real bodyHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
    readonly property var fit: HomeLayouts.sheetFit(bodyHeight, maxHeight - 52)
    objectName: "mis:sheet-card"
    height: Math.min(maxHeight, fit.frameHeight + 52)
    radius: 18
    color: Theme.colors.surface
    border.width: 1; border.color: Theme.hairGlass
    // Presses on the card stay on it.
    MouseArea { anchors.fill: parent }

    Tappable {
        anchors { right: parent.right; top: parent.top; margins: 10 }
        testId: card.tb("tap:config-sheet-close")
        accessibilityLabel: "Close"
        round: true; size: 32
        onPress: card.close()
        Icon { name: "close"; size: 18; color: Theme.colors.textDim }
    }
    Flickable {
        id: scroller
        objectName: "mis:sheet-body"
        x: 16; y: 36
        width: card.width - 32
        height: card.fit.frameHeight
        contentHeight: card.fit.scrolls ? card.bodyHeight : height
        interactive: card.fit.scrolls
        clip: true
        ScrollIndicator { flickable: scroller }
        Item {
            id: holder
            width: scroller.width
            height: card.bodyHeight
            transformOrigin: Item.Top
            scale: card.fit.scrolls ? 1 : card.fit.scale
        }
    }
}
