// Shown when the boot failed (no retry) or a screen failed while being drawn ("Try again").
// Its texts and colours are fixed: it must draw even when nothing else works.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: screen
    objectName: "screen:error"
    property var onRetry: null
    color: Theme.colors.bg

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * 32, 560)
        spacing: 0

        Text {
            objectName: "label:error-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Something went wrong"
            color: Theme.colors.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "label:error-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Tarvello hit an unexpected error. Reopening the app usually fixes it. If it keeps happening, please let us know."
            color: Theme.colors.textDim
            font.pixelSize: 16
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.4
        }
        Item { width: 1; height: 24; visible: retry.visible }
        Rectangle {
            id: retry
            objectName: "btn:try-again"
            visible: typeof screen.onRetry === "function"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retryLabel.implicitWidth + 48
            height: retryLabel.implicitHeight + 24
            radius: Theme.radius.md
            color: Theme.colors.primary
            opacity: retryArea.pressed ? 0.6 : 1
            Text {
                id: retryLabel
                anchors.centerIn: parent
                text: "Try again"
                color: Theme.colors.textOnAccent
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: retryArea
                anchors.fill: parent
                onClicked: screen.onRetry()
            }
            function clicked() { screen.onRetry() }
        }
    }
}
