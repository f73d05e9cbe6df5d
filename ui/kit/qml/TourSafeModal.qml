// The modal under every overlay but the text prompt. While the tour runs or aborts it sits under the
// tour: its exit controls are switched off, Escape does nothing, and the tour may dismiss it as an
// open surface named `tourSurface`. Escape otherwise asks to close, topmost modal first.
import QtQuick
import Tarvello.Kit

Portal {
    id: modal
    property string tourSurface: "sheet"
    property bool escapeCloses: true
    // Whether the overlay owns the keyboard while open: screen shortcuts pause meanwhile.
    property bool claimsKeyboard: true
    readonly property bool underTour: Kit.tourActive
    property bool tourDismissed: false
    property string surfaceKey: ""
    signal requestClose()
    signal showed()
    signal dismissed()

    // What had the keyboard focus when the modal opened: it gets it back when the modal closes.
    property Item focusBefore: null

    shown: visible && !tourDismissed
    onVisibleChanged: if (!visible) tourDismissed = false
    onShownChanged: {
        if (shown) {
            const f = Window.activeFocusItem
            focusBefore = f && !holdsItem(f) ? f : null
            showed()
        } else {
            giveFocusBack()
            dismissed()
        }
        follow()
    }

    function holdsItem(item) {
        for (let at = item; at; at = at.parent)
            if (at === modal.layerItem) return true
        return false
    }
    // A text field left focused inside a closed modal would keep every key from the window's shortcuts.
    function giveFocusBack() {
        const back = focusBefore
        focusBefore = null
        const f = Window.activeFocusItem
        if (!f || !holdsItem(f)) return
        if (back && back.visible) back.forceActiveFocus()
        else f.focus = false
    }
    onUnderTourChanged: follow()
    // A sheet that changes what it shows while open is a different surface to the tour.
    onTourSurfaceChanged: if (surfaceKey !== "") { unmountSurface(); follow() }
    Component.onDestruction: unmountSurface()

    function unmountSurface() {
        if (surfaceKey === "") return
        Overlays.unmountTourSurface(surfaceKey)
        surfaceKey = ""
    }
    function follow() {
        if (!(shown && underTour)) unmountSurface()
        // The name may be bound to what also makes the modal shown, and be updated after it: mount
        // once this turn's bindings are settled, or the tour sees a surface by the wrong name.
        else if (surfaceKey === "") Qt.callLater(mountSurface)
        // After the content of this frame exists.
        Qt.callLater(function() { Overlays.guardTourExits(modal.layerItem, modal.shown && modal.underTour) })
    }
    function mountSurface() {
        if (surfaceKey !== "" || !(shown && underTour)) return
        surfaceKey = Overlays.mountTourSurface(tourSurface, function() { modal.tourDismissed = true; modal.requestClose() })
    }

    // Wheel turns over an open modal never scroll the screen beneath it.
    MouseArea {
        anchors.fill: parent
        enabled: !modal.underTour
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => wheel.accepted = true
    }

    KeyCapture {
        active: modal.shown && (modal.claimsKeyboard || modal.escapeCloses)
        keys: modal.escapeCloses ? ["escape"] : []
        claims: modal.claimsKeyboard
        onPressed: if (!modal.underTour) modal.requestClose()
    }
}
