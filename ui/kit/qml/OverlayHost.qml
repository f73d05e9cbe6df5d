// The one overlay layer of a window: sheets, popovers, dialogs, the keypad and the text prompt are
// drawn here, above the screens and below the tour. It takes no touch where nothing is drawn.
import QtQuick
import Tarvello.Kit

OverlayLayer {
    id: host
    objectName: "layer:overlay"
    property QtObject layout: null
    readonly property bool desktop: layout ? layout.isDesktop : true
    readonly property bool phoneLandscape: layout ? layout.landscape && !layout.isDesktop : false

    TextPromptHost { anchors.fill: parent; z: 1000000 }
}
