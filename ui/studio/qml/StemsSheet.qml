// The stems of the backing on screen: one strip per stem (mute, solo, gain), the split's progress
// while it runs here, a word when another song is being split, and "Delete stems".
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

AdaptiveSheet {
    id: sheet
    property QtObject studio: null
    property QtObject app: null
    property bool confirmDelete: false
    objectName: "view:studio-stems"
    title: "Stems"
    desktopWidth: 440
    tourSurface: "stems"

    // What splits the stems here: the bundled separation program, with its work block once the host told it.
    function stemsInfo() {
        if (!app || !app.alerts) return
        const stems = app.stems
        app.alerts.alertFromQml(stems ? stems.modelInfoTitle : "Separation model", stems ? stems.modelInfoText : "", [])
    }

    Row {
        spacing: Theme.spacing(1)
        Chip { objectName: "chip:studio-stems-info"; label: "Info"; onPress: sheet.stemsInfo() }
        Chip {
            objectName: "chip:studio-stems-play"
            visible: sheet.studio !== null && sheet.studio.hasStems
            Tour.anchor: "mixPlay"
            Tour.anchorEnabled: visible
            label: sheet.studio && sheet.studio.playing ? "Stop" : "Play"
            onPress: sheet.studio.togglePlay()
        }
    }
    Text {
        width: parent.width
        visible: sheet.studio !== null && sheet.studio.splitState !== "running" && sheet.studio.splitState !== "busy"
        wrapMode: Text.WordWrap
        text: "Mute what you want to play yourself — speed, pitch and loop apply to this mix."
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
    }
    Column {
        objectName: "view:studio-stem-strips"
        spacing: Theme.spacing(1)
        Tour.anchor: "mixLanes"
        Tour.anchorEnabled: sheet.studio !== null && sheet.studio.hasStems
        Repeater {
            // By name, so a change of the mix updates the strips in place: a strip made anew
            // would drop the slider being dragged.
            model: sheet.studio ? sheet.studio.stemNames : []
            delegate: Row {
                id: strip
                required property int index
                readonly property var modelData: sheet.studio && index < sheet.studio.stemStrips.length
                                                 ? sheet.studio.stemStrips[index] : ({})
                objectName: "view:studio-stem-" + modelData.stem
                width: 400
                spacing: Theme.spacing(1)
                opacity: modelData.dimmed ? 0.45 : 1
                Icon { anchors.verticalCenter: parent.verticalCenter; name: strip.modelData.icon; size: 20; color: Theme.colors.text }
                Text {
                    width: 64
                    anchors.verticalCenter: parent.verticalCenter
                    text: strip.modelData.label
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                }
                Chip {
                    objectName: "chip:studio-stem-mute-" + strip.modelData.stem
                    label: "M"
                    danger: strip.modelData.muted
                    onPress: sheet.studio.setStemMute(strip.modelData.stem, !strip.modelData.muted)
                }
                Chip {
                    objectName: "chip:studio-stem-solo-" + strip.modelData.stem
                    label: "S"
                    Tour.anchor: strip.modelData.stem === "drums" ? "mixSoloDrums" : ""
                    Tour.anchorEnabled: strip.modelData.stem === "drums"
                    selected: strip.modelData.solo
                    onPress: sheet.studio.toggleSolo(strip.modelData.stem)
                }
                Slider {
                    objectName: "slider:studio-stem-" + strip.modelData.stem
                    width: 160
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: strip.modelData.label + " volume"
                    min: 0; max: 1
                    value: strip.modelData.gain
                    onChange: (v) => sheet.studio.setStemGain(strip.modelData.stem, v)
                }
            }
        }
    }
    PrimaryButton {
        objectName: "btn:studio-stems-delete"
        visible: sheet.studio !== null && sheet.studio.hasStems
        label: "Delete stems"
        active: true
        onPress: sheet.confirmDelete = true
    }
    // A split of this backing running.
    Column {
        visible: sheet.studio !== null && sheet.studio.splitState === "running"
        width: 400
        spacing: Theme.spacing(1)
        Text { text: sheet.studio ? sheet.studio.splitName : ""; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
        Rectangle {
            width: parent.width; height: 6; radius: 3
            color: Theme.colors.surfaceAlt
            Rectangle {
                height: parent.height; radius: 3
                width: parent.width * Math.max(0.02, sheet.studio ? sheet.studio.splitProgress : 0)
                color: Theme.colors.primary
            }
        }
        Text {
            text: sheet.studio ? (sheet.studio.splitPhase === "model" ? "Downloading the AI model…" : "Separating…") + " "
                                 + Math.round(sheet.studio.splitProgress * 100) + "%"
                                 + (sheet.studio.splitPhase === "separating" && sheet.studio.splitEta !== "" ? " · " + sheet.studio.splitEta : "") : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "You can leave this screen — the split keeps running on its own."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
        PrimaryButton { label: "Cancel"; onPress: sheet.studio.cancelSplit() }
    }
    Text {
        visible: sheet.studio !== null && sheet.studio.splitState === "busy"
        width: 400
        wrapMode: Text.WordWrap
        text: "Another song is being split right now — one at a time. Come back when it finishes."
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
    }
    PrimaryButton { label: "Done"; filled: true; onPress: sheet.close() }

    ConfirmDialog {
        visible: sheet.confirmDelete
        title: "Delete stems?"
        message: "The separated stems are removed from this device. The backing itself stays, and you can split it again anytime."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { sheet.confirmDelete = false; sheet.studio.deleteStems() }
        onCancel: sheet.confirmDelete = false
    }
}
