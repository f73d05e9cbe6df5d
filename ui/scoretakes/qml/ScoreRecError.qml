// Why the last take could not start, with "Try again" and a close button; shown only while no take
// is active.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: strip
    property QtObject rec: null
    objectName: "view:score-rec-error"
    visible: rec !== null && rec.error !== "" && !rec.active
    implicitHeight: Math.max(44, message.implicitHeight + 16)
    radius: Theme.radius.md
    color: Theme.colors.surfaceAlt
    border.width: Theme.hairline
    border.color: Theme.colors.bad
    Icon {
        id: icon
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: strip.rec && strip.rec.error === "source" ? "info" : "mic"
        size: 18
        color: Theme.colors.bad
    }
    Text {
        id: message
        objectName: "text:score-rec-error"
        anchors.left: icon.right; anchors.leftMargin: 8
        anchors.right: retry.left; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        wrapMode: Text.Wrap
        text: strip.rec ? strip.rec.errorText : ""
        color: Theme.colors.text
        font.pixelSize: Theme.font.size.xs
    }
    Tappable {
        id: retry
        anchors.right: close.left
        anchors.verticalCenter: parent.verticalCenter
        width: retryText.implicitWidth + 16; height: 32
        testId: "tap:score-rec-retry"
        accessibilityLabel: "Try again"
        onPress: strip.rec.start()
        Text { id: retryText; anchors.centerIn: parent; text: "Try again"; color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm }
    }
    Tappable {
        id: close
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 36; height: 32
        testId: "tap:score-rec-error-close"
        accessibilityLabel: "Close"
        onPress: strip.rec.clearError()
        Icon { anchors.centerIn: parent; name: "close"; size: 14; color: Theme.colors.textDim }
    }
}
