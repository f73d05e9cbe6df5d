// "Recording from": the input every take is made from, with its picker sheet.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices

Item {
    id: root
    property QtObject devices: null
    property bool compact: false
    property bool open: false
    readonly property string name: devices ? devices.activeName : ""
    readonly property bool known: devices ? devices.activeKnown : false
    readonly property bool usable: devices ? devices.activeUsable : true
    visible: devices ? devices.pickerAvailable : false
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Component.onCompleted: if (devices) devices.watchActive()

    function keyOf(uid) { return uid === "" ? "auto" : Kit.id("x", uid).slice(2) }

    Tappable {
        id: row
        testId: "tap:rec-input"
        accessibilityLabel: Strings.t("rec.inputRowA11y", "Recording from {{name}}. Tap to change.", { name: root.name })
        width: parent.width
        implicitHeight: line.implicitHeight + (root.compact ? 8 : 16)
        onPress: { if (root.devices) root.devices.refreshActive(); root.open = true }
        Row {
            id: line
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon { name: "mic"; size: root.compact ? 16 : 18; color: root.usable ? Theme.colors.textDim : Theme.colors.bad; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: Strings.t("rec.recordingFrom", "Recording from")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "label:rec-input-name"
                text: root.known ? root.name : Strings.t("rec.inputChecking", "Checking…")
                opacity: root.known ? 1 : 0.5
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(80, root.width - 180))
                anchors.verticalCenter: parent.verticalCenter
            }
            Text { text: "\u203a"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    AdaptiveSheet {
        visible: root.open
        title: Strings.t("rec.inputTitle", "Input")
        onClose: root.open = false
        RadioRow {
            testId: "tap:rec-input-auto"
            label: Strings.t("rec.inputAuto", "Automatic")
            subtitle: root.name
            selected: root.devices ? root.devices.inputUid === "" : true
            onPress: { root.devices.setInputUid(""); root.open = false }
        }
        Repeater {
            model: root.devices ? root.devices.inputs.filter((i) => i.uid !== "" && i.uid !== "default") : []
            delegate: RadioRow {
                required property var modelData
                testId: "tap:rec-input-" + root.keyOf(modelData.uid)
                label: modelData.name
                subtitle: modelData.channels > 1 ? Strings.t("rec.inputChannels", "{{n}} channels", { n: modelData.channels }) : ""
                selected: root.devices.inputUid === modelData.uid
                onPress: { root.devices.setInputUid(modelData.uid); root.open = false }
            }
        }
        Text {
            width: parent ? parent.width : 300
            wrapMode: Text.WordWrap
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            text: Strings.t("rec.inputHint", "The microphone every recording is made from — here, in the tuner and in Settings. Automatic falls back to the built-in microphone when the connected accessory has no microphone.")
        }
    }
}
