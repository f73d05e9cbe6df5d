// The settings sheet of the open chip: a bottom sheet that follows a downward drag (closing past
// 90 pixels or faster than 700 pixels a second, else springing back), in landscape the console's
// sheet card that the studio's metronome panel shows too, or the shared adaptive sheet as a
// 500-pixel card when the tour opens one on the desktop.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Home

TourSafeModal {
    id: modal
    property QtObject home: null
    property string sheet: ""
    readonly property bool landscape: home.layoutName === "landscape"
    readonly property bool desktopCard: home.desktopMode
    readonly property real winW: host ? host.width : 0
    readonly property real winH: host ? host.height : 0
    property real dragOffset: 0
    property real lastSheetHeight: 0
    signal close()

    visible: sheet !== ""
    tourSurface: sheet !== "" ? sheet : "sheet"
    onRequestClose: close()
    onShownChanged: if (shown) { dragOffset = 0; slideIn.restart() }
    function dismiss() { if (!home.tourRunning) close() }

    Tappable {
        anchors.fill: parent
        testId: "tap:backdrop-config-sheet"
        accessibilityLabel: "Close"
        hitSlop: 0
        onPress: modal.dismiss()
        Rectangle {
            anchors.fill: parent
            color: modal.home.tourRunning && modal.sheet === "subdivision" ? "transparent" : Qt.rgba(0, 0, 0, 0.5)
        }
    }
    Loader {
        active: modal.landscape && modal.sheet !== ""
        // Sized by the card, which centres itself in the window.
        x: (modal.winW - width) / 2
        y: (modal.winH - height) / 2
        sourceComponent: ConsoleSheetCard {
            opacity: modal.home.sheetFade
            width: Math.min(modal.winW - 32, 720)
            maxHeight: modal.winH - 24
            onClose: modal.dismiss()
            HomeSheetBody {
                Tour.anchor: modal.sheet === "subdivision" ? "subWindow" : ""
                Tour.anchorEnabled: modal.sheet === "subdivision"
                width: parent ? parent.width : 0
                home: modal.home
                sheet: modal.sheet
            }
        }
    }
    Rectangle {
        id: panel
        objectName: "view:config-sheet"
        visible: !modal.landscape
        opacity: modal.home.sheetFade
        readonly property real natural: bodyFrame.height + (modal.desktopCard ? 52 : 56)
        width: modal.desktopCard ? 500 : modal.winW
        height: Math.min(natural, modal.winH - 12)
        x: (modal.winW - width) / 2
        property real slide: 0
        y: modal.desktopCard ? (modal.winH - height) / 2 : modal.winH - height + slide + modal.dragOffset
        radius: 18
        color: Theme.colors.surface
        border.width: 1; border.color: Theme.hairGlass
        // A bottom sheet meets the window's bottom edge square: nothing behind shows at its corners.
        Rectangle {
            visible: !modal.desktopCard
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
        NumberAnimation on slide { id: slideIn; running: false; from: 400; to: 0; duration: 220; easing.type: Easing.OutCubic }
        SpringAnimation { id: springBack; target: modal; property: "dragOffset"; to: 0; spring: 14.8; damping: 0.61; epsilon: 0.5 }

        // The drag to dismiss, from the grabber or the body while it is scrolled to its top.
        MouseArea {
            id: drag
            anchors.fill: parent
            enabled: !modal.desktopCard
            property real startX: 0
            property real startY: 0
            property string pan: "undecided"
            property real lastY: 0
            property real lastT: 0
            property real velocity: 0
            onPressed: (m) => { const p = mapToItem(null, m.x, m.y); startX = p.x; startY = p.y; lastY = p.y; lastT = Date.now(); pan = "undecided"; velocity = 0; springBack.stop() }
            onPositionChanged: (m) => {
                const p = mapToItem(null, m.x, m.y)
                if (pan === "undecided") {
                    if (body.contentY > 0.5) { pan = "failed"; return }
                    pan = HomeLayouts.sheetPan(p.x - startX, p.y - startY)
                }
                if (pan !== "dragging") return
                const now = Date.now()
                if (now > lastT) velocity = (p.y - lastY) / (now - lastT) * 1000
                lastY = p.y; lastT = now
                modal.dragOffset = Math.max(0, p.y - startY)
            }
            onReleased: {
                if (pan !== "dragging") return
                if (HomeLayouts.sheetDragCloses(modal.dragOffset, velocity) && !modal.home.tourRunning) {
                    modal.close()
                    resetDrag.restart()
                } else springBack.start()
            }
            onCanceled: springBack.start()
        }
        Timer { id: resetDrag; interval: 350; onTriggered: modal.dragOffset = 0 }

        Rectangle {
            visible: !modal.desktopCard
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8; width: 40; height: 5; radius: 2.5
            color: Theme.colors.border
        }
        Tappable {
            visible: modal.sheet !== "accelerator" && modal.sheet !== "timer"
            anchors { right: parent.right; top: parent.top; margins: 10 }
            testId: "tap:config-sheet-close"
            accessibilityLabel: "Close"
            round: true; size: 32
            onPress: modal.dismiss()
            Icon { name: "close"; size: 18; color: Theme.colors.textDim }
        }
        Item {
            id: bodyFrame
            x: 16
            y: modal.desktopCard ? 36 : 40
            width: panel.width - 32
            readonly property real avail: modal.winH - 12 - (modal.desktopCard ? 52 : 56)
            readonly property var fit: ({ scale: 1, scrolls: content.implicitHeight > avail + 1, frameHeight: Math.min(content.implicitHeight, avail) })
            height: fit.frameHeight
            Flickable {
                id: body
                objectName: "mis:sheet-body"
                anchors.fill: parent
                // The scroll indicator runs in the sheet's padding, clear of the controls.
                anchors.rightMargin: -10
                contentHeight: content.implicitHeight
                interactive: bodyFrame.fit.scrolls
                clip: true
                ScrollIndicator { flickable: body }
                HomeSheetBody {
                    id: content
                    Tour.anchor: modal.sheet === "subdivision" && !modal.landscape ? "subWindow" : ""
                    Tour.anchorEnabled: modal.sheet === "subdivision" && !modal.landscape
                    width: body.width - 10
                    home: modal.home
                    sheet: modal.landscape ? "" : modal.sheet
                    transformOrigin: Item.Top
                    scale: bodyFrame.fit.scrolls ? 1 : bodyFrame.fit.scale
                }
            }
        }
    }
}
