// The review nudge: a small card asking whether the user enjoys the program, on the home screen.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices

Item {
    id: sheet
    property QtObject app: null
    readonly property QtObject store: app ? app.reviewNudge || null : null
    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool shown: store !== null && store.visible && (!tour || tour.phase === "idle")
    visible: shown
    function t(key, fallback) { return Strings.t(key, fallback, {}) }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6); MouseArea { anchors.fill: parent } }
    Rectangle {
        objectName: "view:review-nudge"
        width: Math.min(parent.width - 32, 340)
        height: column.implicitHeight + 40
        anchors.centerIn: parent
        radius: Theme.radius.xl
        color: Theme.colors.surface
        border.color: Theme.colors.border
        Tappable {
            anchors { right: parent.right; top: parent.top; margins: 8 }
            width: 32; height: 32
            accessibilityLabel: sheet.t("common.close", "Close")
            onPress: sheet.store.dismissReviewNudge()
            Icon { anchors.centerIn: parent; name: "close"; size: 16; color: Theme.colors.textDim }
        }
        Column {
            id: column
            x: 20; y: 24
            width: parent.width - 40
            spacing: 14
            Text { text: sheet.t("reviewNudge.title", "Enjoying Tarvello?"); color: Theme.colors.text; font.pixelSize: Theme.font.size.lg; font.weight: Font.Bold }
            PrimaryButton {
                objectName: "tap:review-love-it"
                width: parent.width
                filled: true
                disabled: sheet.store !== null && sheet.store.busy
                label: sheet.t("reviewNudge.loveIt", "Love it")
                onPress: sheet.store.answerLoveIt()
            }
            PrimaryButton {
                objectName: "tap:review-could-be-better"
                width: parent.width
                disabled: sheet.store !== null && sheet.store.busy
                label: sheet.t("reviewNudge.couldBeBetter", "Could be better")
                onPress: sheet.store.answerCouldBeBetter()
            }
        }
    }
}
