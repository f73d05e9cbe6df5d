// The adaptive sheet: on the desktop a centred card or a popover hanging from `anchorItem`, in the
// phone layout a bottom sheet. Drawn in the overlay layer; asynchronous: it never hides itself but
// emits `close` (close button, backdrop, Escape, a drag down) and its owner clears `visible`.
//
//   AdaptiveSheet {
//       visible: store.editing
//       title: "Tempo"
//       desktopVariant: "popover"; anchorItem: tempoRow
//       onClose: store.editing = false
//       Column { ... }            // the body
//   }
import QtQuick
import Tarvello.Kit

TourSafeModal {
    id: sheet
    property string title: ""
    // Replaces the title row's text.
    property Component header: null
    // Stays under the body, outside its scroll: the sheet's closing button, always in view.
    property Component footer: null
    property string desktopVariant: "center"
    property Item anchorItem: null
    property real maxHeightPct: 0
    property real desktopWidth: 0
    property bool avoidKeyboard: false
    // "desktop" or "phone" to force a layout; else the overlay layer's.
    property string layoutMode: ""
    default property alias body: bodyColumn.data
    // Kept in view between the title and the body while the body scrolls (a picker's month row).
    property alias pinned: pinnedColumn.data
    readonly property bool desktop: layoutMode !== "" ? layoutMode === "desktop"
                                                     : !(host && host.desktop === false)
    readonly property bool phoneLandscape: layoutMode === "" && host && host.phoneLandscape === true
    readonly property real winW: host ? host.width : 0
    readonly property real winH: host ? host.height : 0
    readonly property bool popover: desktop && desktopVariant === "popover"
    property var placement: null
    readonly property bool placed: popover && placement !== null && placement.valid
    readonly property bool measuring: popover && placement === null
    signal close()

    // The tour's own dismissal tells the owner too.
    onRequestClose: if (tourDismissed) sheet.close(); else dismiss()
    function dismiss() {
        if (Kit.tourActive) return
        sheet.close()
    }
    function measure() {
        if (!shown || !popover) return
        placement = Overlays.placePopover(anchorItem, desktopWidth, winW, winH, panel.whole)
    }
    onShownChanged: {
        placement = null
        motion.rest()
        if (shown) {
            Qt.callLater(measure)
            if (!desktop) slide.restart()
        }
    }
    onWinWChanged: measure()
    onWinHChanged: measure()
    // An open sheet whose window widens into the desktop layout becomes a popover: hang it then.
    onPopoverChanged: {
        placement = null
        if (shown && popover) Qt.callLater(measure)
    }

    SheetMotion {
        id: motion
        enabled: !Kit.tourRunning
        dismissAllowed: !Kit.tourActive
        onDismissRequested: sheet.close()
    }

    // Carries the drag: scene coordinates, since the sheet itself moves under the pointer.
    component DragSurface: MouseArea {
        preventStealing: true
        onPressed: (m) => { const p = mapToItem(null, m.x, m.y); motion.press(p.x, p.y) }
        onPositionChanged: (m) => { const p = mapToItem(null, m.x, m.y); motion.move(p.x, p.y) }
        onReleased: motion.release()
        onCanceled: motion.cancel()
    }

    Tappable {
        id: backdrop
        anchors.fill: parent
        testId: "tap:backdrop-sheet"
        accessibilityLabel: "Close"
        hitSlop: 0
        opacity: 1
        onPress: sheet.dismiss()
        Rectangle {
            anchors.fill: parent
            color: sheet.popover && sheet.placed ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(0, 0, 0, 0.5)
        }
    }

    Rectangle {
        id: panel
        objectName: "view:sheet-panel"
        // What the content finds through SheetPanContext: the phone sheet's drag, none on the desktop.
        readonly property QtObject sheetPan: sheet.desktop ? null : motion
        visible: !sheet.measuring
        readonly property real padTop: sheet.desktop ? (sheet.placed ? 16 : 20) : 8
        readonly property real padSide: sheet.desktop ? (sheet.placed ? 16 : 20) : 16
        readonly property real natural: content.implicitHeight + padTop + padSide
        // The height with no part of the body cut. The body lays out only once the panel shows: the
        // popover is placed again by it.
        readonly property real whole: natural - scroller.height + scroller.implicitHeight
        onWholeChanged: if (sheet.popover && sheet.placement !== null) Qt.callLater(sheet.measure)
        readonly property real maxH: sheet.placed ? sheet.placement.maxHeight
                                   : sheet.desktop ? Overlays.centredCardMaxHeight(sheet.winH, sheet.maxHeightPct)
                                   : Overlays.phoneSheetMaxHeight(sheet.winH, 0, sheet.maxHeightPct)
        width: sheet.placed ? sheet.placement.width
             : sheet.desktop ? Math.min(sheet.winW - 48, sheet.desktopWidth > 0 ? sheet.desktopWidth : 460)
             : sheet.phoneLandscape ? Math.min(sheet.winW, 560) : sheet.winW
        height: Math.min(natural, maxH)
        x: sheet.placed ? sheet.placement.left : (sheet.winW - width) / 2
        y: (sheet.placed ? (sheet.placement.below ? sheet.placement.edge : sheet.placement.edge - height)
            : sheet.desktop ? (sheet.winH - height) / 2
            : sheet.winH - height + slideOffset) + motion.offset
        property real slideOffset: 0
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: sheet.desktop ? Theme.hairline : 0
        border.color: Theme.colors.border
        GlassSurface {
            // The popover's shadow: black at 0.35, 24 across, 8 down.
            visible: sheet.placed
            anchors.fill: parent
            z: -1
            radius: parent.radius
            shadows: [{ x: 0, y: 8, blur: 24, spread: 0, color: Qt.rgba(0, 0, 0, 0.35) }]
        }
        NumberAnimation on slideOffset { id: slide; running: false; from: panel.height; to: 0; duration: 220; easing.type: Easing.OutCubic }

        // The phone sheet has square bottom corners and a hairline on top only.
        Rectangle {
            visible: !sheet.desktop
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            visible: !sheet.desktop
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: parent.radius; rightMargin: parent.radius }
            height: Theme.hairline
            color: Theme.colors.border
        }
        // Presses on the panel never reach the backdrop; in the phone layout the whole sheet drags.
        DragSurface { anchors.fill: parent; enabled: !sheet.desktop }
        MouseArea { anchors.fill: parent; enabled: sheet.desktop }

        Column {
            id: content
            anchors { left: parent.left; right: parent.right; top: parent.top }
            anchors.topMargin: panel.padTop
            anchors.leftMargin: panel.padSide
            anchors.rightMargin: panel.padSide
            spacing: 0

            Item {
                visible: !sheet.desktop
                width: parent.width
                height: 16
                Rectangle {
                    objectName: "view:sheet-grabber"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40; height: 4; radius: 2
                    color: Theme.colors.border
                }
            }
            Item {
                id: headerRow
                width: parent.width
                // The title is one line: its font's height, not the text's own, which it lays out again as the row grows.
                height: Math.max(sheet.desktop ? 28 : 0, titleText.visible ? Math.ceil(titleMetrics.height) : 0,
                                 headerLoader.item ? headerLoader.item.implicitHeight : 0) + (sheet.desktop ? 8 : 12)
                FontMetrics { id: titleMetrics; font: titleText.font }
                visible: sheet.desktop || sheet.title !== "" || sheet.header !== null
                // The centred card drags down by its header.
                DragSurface { anchors.fill: parent; enabled: sheet.desktop && !sheet.placed }
                Loader {
                    id: headerLoader
                    anchors { left: parent.left; right: closeButton.visible ? closeButton.left : parent.right; top: parent.top }
                    sourceComponent: sheet.header
                }
                Text {
                    id: titleText
                    visible: sheet.header === null && sheet.title !== ""
                    anchors { left: parent.left; right: closeButton.visible ? closeButton.left : parent.right; rightMargin: 8 }
                    // A bound y, not an anchor: a removed anchor would leave the title where the desktop
                    // layout put it, over the body, when the window narrows to the phone layout.
                    y: sheet.desktop ? closeButton.y + (closeButton.height - height) / 2 : 0
                    text: sheet.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.lg
                    font.weight: Font.Bold
                }
                Tappable {
                    id: closeButton
                    visible: sheet.desktop
                    anchors { right: parent.right; top: parent.top }
                    testId: "tap:sheet-close"
                    accessibilityLabel: "Close"
                    round: true
                    size: 28
                    hitSlop: 8
                    onPress: sheet.dismiss()
                    Rectangle {
                        width: 28; height: 28; radius: 14
                        color: Theme.colors.surfaceAlt
                        Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.text }
                    }
                }
            }
            Column {
                id: pinnedColumn
                width: parent.width
                spacing: 6
                bottomPadding: children.length > 0 ? 6 : 0
            }
            // Reaching into the panel's padding, where the scroll indicator runs clear of the body.
            Flickable {
                id: scroller
                width: parent.width + 10
                height: Math.min(bodyColumn.implicitHeight, Math.max(0, panel.maxH - headerRow.height - pinnedColumn.height
                                                                   - panel.padTop - panel.padSide - footerBox.height
                                                                   - (sheet.desktop ? 0 : 16)))
                implicitHeight: bodyColumn.implicitHeight
                contentHeight: bodyColumn.implicitHeight
                contentWidth: width
                clip: contentHeight > height
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollIndicator { flickable: scroller }
                Column {
                    id: bodyColumn
                    width: scroller.width - 10
                    spacing: 12
                }
            }
            Item {
                id: footerBox
                width: parent.width
                height: footerLoader.item ? footerLoader.item.implicitHeight + 12 : 0
                Loader {
                    id: footerLoader
                    y: 12
                    width: parent.width
                    active: sheet.footer !== null
                    sourceComponent: sheet.footer
                }
            }
        }
    }
}
