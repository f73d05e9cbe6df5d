// Draws its content in the window's overlay layer (above the screens, below the tour) instead of in
// place, while `shown`. The portal keeps its key for the run; the one shown last lies on top.
import QtQuick
import Tarvello.Kit

Item {
    id: portal
    property bool shown: visible
    property bool fade: true
    default property alias content: layer.data
    readonly property Item layerItem: layer
    readonly property Item host: layer.parent === portal ? null : layer.parent
    property string portalKey: ""
    width: 0
    height: 0

    function place() {
        if (!shown) {
            if (portalKey !== "") Overlays.unmountPortal(portalKey)
            return
        }
        if (portalKey === "") portalKey = Overlays.nextPortalKey()
        layer.z = Overlays.mountPortal(portalKey)
        if (fade) fadeIn.restart()
    }
    onShownChanged: place()
    Component.onCompleted: if (shown) place()
    Component.onDestruction: if (portalKey !== "") Overlays.unmountPortal(portalKey)

    Item {
        id: layer
        objectName: portal.portalKey
        parent: {
            const w = portal.Window.window, rev = Overlays.hostRevision
            return portal.shown && w ? (Overlays.hostFor(portal) || portal) : portal
        }
        anchors.fill: parent
        visible: portal.shown
        NumberAnimation on opacity { id: fadeIn; running: false; from: 0; to: 1; duration: 150 }
    }
}
