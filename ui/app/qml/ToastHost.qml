// The one toast at the bottom of the window; it dismisses itself after its time.
import QtQuick
import Tarvello.Kit

Item {
    id: host
    objectName: "view:toast-host"
    property QtObject toasts: null
    readonly property bool showing: toasts !== null && toasts.showing

    Timer {
        id: dismissal
        property int toastId: 0
        onTriggered: host.toasts.dismissToast(toastId)
    }
    Connections {
        target: host.toasts
        function onChanged() { host.restart() }
    }
    function restart() {
        dismissal.stop()
        if (!showing) return
        dismissal.toastId = toasts.currentId
        dismissal.interval = toasts.ms
        dismissal.start()
        toast.opacity = 0
        toast.rise = 12
        appear.restart()
    }
    ParallelAnimation {
        id: appear
        NumberAnimation { target: toast; property: "opacity"; to: 1; duration: 200 }
        NumberAnimation { target: toast; property: "rise"; to: 0; duration: 220 }
    }

    Rectangle {
        id: toast
        objectName: "view:toast"
        property real rise: 12
        visible: host.showing
        width: Math.min(parent.width - 2 * 16, 560)
        height: row.implicitHeight + 2 * 12
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - 96 - height + rise
        radius: 12
        color: Theme.colors.surfaceAlt
        border.color: Theme.colors.border
        border.width: Theme.hairline
        readonly property color toneColor: host.toasts && host.toasts.tone === "bad" ? Theme.colors.bad : Theme.colors.good

        // The tone edge is the toast's own shape cut to its first 3 pixels, so it follows the
        // rounded corners instead of standing out of them.
        Item {
            objectName: "view:toast-tone"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 3
            clip: true
            Rectangle {
                width: toast.width
                height: parent.height
                radius: toast.radius
                color: toast.toneColor
            }
        }

        // In a narrow window the action link goes under the texts, so the title keeps its line and
        // the detail its path instead of both giving way to the link.
        readonly property bool actionBelow: action.visible
            && row.width - mark.width - action.implicitWidth - close.width - 3 * row.spacing < 220
        states: State {
            when: toast.actionBelow
            ParentChange { target: action; parent: texts; x: 0 }
        }

        Row {
            id: row
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
            spacing: 12
            Text {
                id: mark
                text: host.toasts && host.toasts.tone === "bad" ? "!" : "\u2713"
                color: toast.toneColor
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Column {
                id: texts
                width: row.width - mark.width - (action.visible && !toast.actionBelow ? action.width + row.spacing : 0) - close.width - 2 * row.spacing
                Text {
                    objectName: "label:toast-title"
                    width: parent.width
                    text: host.toasts ? host.toasts.title : ""
                    color: Theme.colors.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "label:toast-detail"
                    visible: text !== ""
                    width: parent.width
                    topPadding: 2
                    text: host.toasts ? host.toasts.detail : ""
                    color: Theme.colors.textDim
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                }
            }
            Text {
                id: action
                objectName: "tap:toast-action"
                visible: host.toasts !== null && host.toasts.actionLabel !== ""
                text: host.toasts ? host.toasts.actionLabel : ""
                topPadding: toast.actionBelow ? 6 : 0
                color: Theme.colors.primary
                font.pixelSize: 14
                font.underline: true
                MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: host.toasts.runAction() }
                function clicked() { host.toasts.runAction() }
            }
            Text {
                id: close
                objectName: "tap:dismiss"
                text: "\u2715"
                color: Theme.colors.textDim
                font.pixelSize: 14
                leftPadding: 4
                rightPadding: 4
                Accessible.name: "Dismiss"
                MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: host.toasts.dismissToast() }
                function clicked() { host.toasts.dismissToast() }
            }
        }
    }
}
