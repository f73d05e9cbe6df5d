// The fine-trim of the take lane's sync in 5 ms steps; the caller keeps the value and its limits.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: sheet
    property int valueMs: 0
    // The minus sign, as on the buttons below, not the hyphen.
    readonly property string valueText: (valueMs > 0 ? "+" : valueMs < 0 ? "\u2212" : "") + Math.abs(valueMs) + " ms"
    signal step(int deltaMs)
    signal reset()

    objectName: "view:studio-take-sync"
    title: "Take sync"
    desktopVariant: "popover"
    desktopWidth: 264

    Text {
        objectName: "label:studio-take-sync-text"
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Automatic latency compensation is already applied. Fine-trim it only if this take still sits early or late: " + sheet.valueText
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
    }
    // One above the other: side by side they would not fit the popover.
    Column {
        width: parent.width
        spacing: Theme.spacing(1)
        PrimaryButton { width: parent.width; label: "\u22125 ms (earlier)"; accessibilityLabel: "Sync earlier"; onPress: sheet.step(-5) }
        PrimaryButton { width: parent.width; label: "+5 ms (later)"; accessibilityLabel: "Sync later"; onPress: sheet.step(5) }
    }
    Item {
        width: parent.width
        height: 32
        Text {
            objectName: "label:studio-take-sync-value"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: sheet.valueText
            color: Theme.colors.text
            font.family: Theme.font.tnum
            font.pixelSize: Theme.font.size.sm
        }
        Chip {
            objectName: "chip:studio-take-sync-reset"
            visible: sheet.valueMs !== 0
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            label: "Reset sync"
            onPress: sheet.reset()
        }
    }
}
