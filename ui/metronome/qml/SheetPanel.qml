// The frame of one panel of the metronome sheet: the title with an optional control beside it,
// then two groups of controls, side by side in two columns or one after the other (pushed apart
// to `minHeight` when one is given). `muted` dims the groups to 35 % and takes their touches.
import QtQuick
import Tarvello.Kit

Item {
    id: panel
    property string title: ""
    property bool twoColumns: false
    property bool narrow: false
    property real minHeight: 0
    property bool divider: false
    property bool muted: false
    property alias headerRight: headRight.data
    property alias firstGroup: g1.data
    property alias secondGroup: g2.data
    readonly property real gap: narrow ? 14 : 16
    readonly property real columnGap: narrow ? 14 : 18
    readonly property real colWidth: twoColumns ? (width - columnGap) / 2 : width
    readonly property real contentTop: head.height + gap
    readonly property real stackedHeight: g1.height + (g2.children.length > 0 ? gap + (divider ? gap : 0) + g2.height : 0)

    implicitWidth: 360
    implicitHeight: twoColumns ? contentTop + Math.max(g1.height, g2.height)
                  : Math.max(minHeight, contentTop + stackedHeight + (minHeight > 0 ? 32 : 0))

    Item {
        id: head
        width: parent.width
        height: Math.max(titleText.implicitHeight, headRight.childrenRect.height)
        Text {
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            text: panel.title
            color: Theme.colors.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Item {
            id: headRight
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Item {
        id: body
        y: panel.contentTop
        width: parent.width
        height: panel.height - y
        opacity: panel.muted ? 0.35 : 1
        enabled: !panel.muted
        Column {
            id: g1
            width: panel.colWidth
            spacing: panel.gap
        }
        Rectangle {
            objectName: "view:panel-divider"
            visible: panel.divider && !panel.twoColumns && g2.children.length > 0
            y: g2.y - panel.gap
            width: parent.width
            height: Theme.hairline
            color: Theme.colors.border
        }
        Column {
            id: g2
            x: panel.twoColumns ? panel.colWidth + panel.columnGap : 0
            // Pushed to the bottom when the panel keeps a height of its own.
            y: panel.twoColumns ? 0
               : panel.minHeight > 0 ? Math.max(g1.height + panel.gap + (panel.divider ? panel.gap : 0), body.height - 32 - height)
               : g1.height + panel.gap + (panel.divider ? panel.gap : 0)
            width: panel.colWidth
            spacing: panel.gap
        }
    }
}
