// The desktop's master/detail row: the list on the left, the detail on the right and a divider
// dragged to resize the list (or, when collapsible, to fold it away). The list's width ratio and
// fold state are kept per section in the desktop layout.
import QtQuick
import Tarvello.Kit
import Tarvello.Recording

Item {
    id: split
    property QtObject layoutStore: null
    property string sectionKey: ""
    property Component master: null
    property Component detail: null
    property Component placeholder: null
    property real min: 280
    property real max: 560
    property real defaultRatio: 0.36
    property bool collapsible: false
    property bool dragging: false
    property real dragStartW: 0
    property real liveW: 0
    property int layoutRev: 0

    readonly property real ratio: { layoutRev; return layoutStore ? layoutStore.splitRatioFor(sectionKey, defaultRatio) : defaultRatio }
    readonly property bool collapsed: { layoutRev; return collapsible && layoutStore ? layoutStore.masterCollapsedFor(sectionKey) : false }
    readonly property real restingW: SplitRules.resting(ratio, width, min, max, collapsed)
    readonly property real shownW: dragging ? liveW : restingW

    Connections {
        target: split.layoutStore
        ignoreUnknownSignals: true
        function onChanged() { split.layoutRev++ }
    }

    Item {
        id: masterPane
        objectName: "view:split-master"
        width: split.shownW
        height: parent.height
        visible: width > 0
        clip: true
        Loader { anchors.fill: parent; sourceComponent: split.master }
    }
    Item {
        id: divider
        objectName: split.collapsible ? "tap:split-divider" : "drag:split-divider"
        Accessible.role: split.collapsible ? Accessible.Button : Accessible.Separator
        Accessible.name: split.collapsible ? (split.collapsed ? "Show panel" : "Hide panel") : ""
        x: split.shownW
        width: split.collapsible ? 16 : 10
        height: parent.height
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.hairline; height: parent.height
            color: Theme.colors.border
        }
        Rectangle {
            visible: split.collapsible
            anchors.centerIn: parent
            width: 14; height: 36; radius: 7
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Icon { anchors.centerIn: parent; name: split.collapsed ? "chevronRight" : "chevronLeft"; size: 12; color: Theme.colors.textDim }
        }
        MouseArea {
            anchors.fill: parent
            anchors.leftMargin: -4; anchors.rightMargin: -4
            cursorShape: Qt.SplitHCursor
            property real pressX: 0
            property bool panning: false
            onPressed: (m) => { pressX = mapToItem(split, m.x, 0).x; panning = false }
            onPositionChanged: (m) => {
                const dx = mapToItem(split, m.x, 0).x - pressX
                if (!panning && Math.abs(dx) > 4) {
                    panning = true
                    split.dragStartW = split.restingW
                    split.liveW = split.dragStartW
                    split.dragging = true
                }
                if (panning) split.liveW = SplitRules.live(split.dragStartW + dx, split.max)
            }
            onReleased: (m) => {
                if (panning) {
                    const r = SplitRules.release(split.liveW, split.min, split.max, split.collapsible)
                    if (r.commitRatioWidth !== null && r.commitRatioWidth !== undefined && split.width > 0 && split.layoutStore)
                        split.layoutStore.setSplitRatio(split.sectionKey, r.commitRatioWidth / split.width)
                    if (split.collapsible && r.collapsed !== split.collapsed && split.layoutStore)
                        split.layoutStore.setMasterCollapsed(split.sectionKey, r.collapsed)
                    split.dragging = false
                } else if (split.collapsible && Math.abs(mapToItem(split, m.x, 0).x - pressX) <= 8 && split.layoutStore) {
                    split.layoutStore.setMasterCollapsed(split.sectionKey, !split.collapsed)
                }
                panning = false
            }
            onCanceled: { panning = false; split.dragging = false }
        }
    }
    Item {
        objectName: "view:split-detail"
        x: divider.x + divider.width
        width: parent.width - x
        height: parent.height
        Loader { anchors.fill: parent; sourceComponent: split.detail !== null ? split.detail : split.placeholder }
    }
}
