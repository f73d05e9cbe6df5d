// "Audio": the input, the output, the output's channel pair, the MIDI keyboard, the live input level.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Devices
import Tarvello.Waves

Column {
    id: section
    property QtObject audio: null
    property QtObject model: null
    property bool focused: true
    property string sheet: ""   // "", "input", "output", "channels", "midi"
    visible: audio ? audio.available : false
    width: parent ? parent.width : 400
    spacing: 6
    Component.onCompleted: if (audio) audio.mount()
    Component.onDestruction: if (audio) audio.unmount()
    onFocusedChanged: if (audio && focused) audio.readRoute()

    SectionTitle { text: Strings.t("settings.secAudio", "Audio") }
    Card {
        width: parent.width
        Tour.anchor: "settingsAudio"
        SelectRow {
            testId: "tap:audio-input"
            label: Strings.t("settings.audioInput", "Input device")
            value: section.audio ? section.audio.inputLabel : ""
            onPress: { section.audio.refresh(); section.sheet = "input" }
        }
        InputLevelMeter {
            visible: section.focused
            width: parent.width
        }
        Divider { visible: outputRow.visible }
        SelectRow {
            id: outputRow
            testId: "tap:audio-output"
            visible: section.audio ? section.audio.outputs.length > 0 : false
            label: Strings.t("settings.audioOutput", "Output device")
            value: section.audio ? section.audio.outputLabel : ""
            onPress: { section.audio.refresh(); section.sheet = "output" }
        }
        Divider { visible: channelsRow.visible }
        SelectRow {
            id: channelsRow
            testId: "tap:audio-output-channels"
            visible: section.audio ? section.audio.outputChannels > 2 : false
            label: Strings.t("settings.audioOutputChannels", "Output channels")
            value: section.audio ? section.audio.pairText : ""
            onPress: section.sheet = "channels"
        }
        Chip {
            visible: section.model ? section.model.soundSettingsAvailable : false
            label: Strings.t("audio.openSystemSound", "Open audio settings")
            onPress: section.model.openSoundSettings()
        }
        Divider {}
        SettingRow {
            label: Strings.t("settings.midiInput", "MIDI keyboard")
            readonly property string status: section.audio ? section.audio.midiStatus : "idle"
            Chip {
                visible: parent.parent.status === "ready"
                objectName: "chip:midi-input"
                label: section.audio ? section.audio.midiLabel : ""
                onPress: { section.audio.refresh(); section.sheet = "midi" }
            }
            Chip {
                visible: parent.parent.status === "idle"
                label: Strings.t("settings.midiConnect", "Connect")
                onPress: section.audio.connectMidi()
            }
            Text {
                visible: parent.parent.status !== "ready" && parent.parent.status !== "idle"
                text: parent.parent.status === "denied" ? Strings.t("settings.midiDenied", "Not allowed here")
                      : parent.parent.status === "unsupported" ? Strings.t("settings.midiUnsupported", "Not available here")
                      : Strings.t("settings.midiAsk", "Tap to connect")
                color: Theme.colors.textDim
                font.italic: true
                font.pixelSize: Theme.font.size.sm
            }
        }
        Hint {
            objectName: "hint:midi-unavailable"
            visible: section.audio ? (section.audio.midiStatus === "denied" || section.audio.midiStatus === "unsupported") : false
            text: Strings.t("settings.midiUnavailableHint", "This computer has no MIDI sequencer (ALSA's /dev/snd/seq is missing; loading the snd-seq module adds it), so a USB keyboard cannot play the piano here. Everything else on this screen works normally.")
        }
        Hint { text: Strings.t("settings.audioHint", "Follow system means Tarvello uses whatever your computer has selected — Rec records from the system input. An override applies to this app only and never changes your computer’s settings.") }
        PrimaryButton {
            visible: section.audio ? !section.audio.namesKnown : false
            label: Strings.t("settings.audioShowNames", "Show device names")
            onPress: section.audio.showDeviceNames()
        }
        Hint {
            visible: section.audio ? !section.audio.namesKnown : false
            text: Strings.t("settings.audioShowNamesHint", "Your computer only reveals the names of audio devices once you have allowed microphone access once.")
        }
    }

    AdaptiveSheet {
        visible: section.sheet !== ""
        desktopVariant: "center"
        title: section.sheet === "input" ? Strings.t("settings.audioInput", "Input device")
               : section.sheet === "output" ? Strings.t("settings.audioOutput", "Output device")
               : section.sheet === "channels" ? Strings.t("settings.audioOutputChannels", "Output channels")
               : Strings.t("settings.midiInput", "MIDI keyboard")
        onClose: section.sheet = ""
        readonly property var prefs: section.model ? section.model.settings : null

        // Input
        RadioRow {
            visible: section.sheet === "input"
            testId: "tap:audio-input-follow"
            label: Strings.t("settings.audioFollowSystem", "Follow system")
            selected: parent && section.model ? section.model.settings.audioInputId === "" : true
            onPress: { section.audio.chooseInput(""); section.sheet = "" }
        }
        Repeater {
            model: section.sheet === "input" && section.audio ? section.audio.inputs.filter((i) => i.uid !== "" && i.uid !== "default") : []
            delegate: RadioRow {
                required property var modelData
                testId: Kit.id("tap", "audio-input-" + modelData.name)
                label: modelData.name
                selected: section.model.settings.audioInputId === modelData.uid
                trailing: selected ? levelComponent : null
                onPress: { section.audio.chooseInput(modelData.uid); section.sheet = "" }
            }
        }
        // Output
        RadioRow {
            visible: section.sheet === "output"
            testId: "tap:audio-output-follow"
            label: Strings.t("settings.audioFollowSystem", "Follow system")
            selected: section.model ? section.model.settings.audioOutputId === "" : true
            onPress: { section.audio.chooseOutput(""); section.sheet = "" }
        }
        Repeater {
            model: section.sheet === "output" && section.audio ? section.audio.outputs.filter((o) => o.uid !== "" && o.uid !== "default") : []
            delegate: RadioRow {
                required property var modelData
                testId: Kit.id("tap", "audio-output-" + modelData.name)
                label: modelData.name
                selected: section.model.settings.audioOutputId === modelData.uid
                onPress: { section.audio.chooseOutput(modelData.uid); section.sheet = "" }
            }
        }
        // Channels
        Repeater {
            model: section.sheet === "channels" && section.audio ? section.audio.pairs : []
            delegate: RadioRow {
                required property var modelData
                testId: "tap:audio-pair-" + modelData
                label: section.audio.pairLabel(modelData)
                selected: Math.round(section.model.settings.audioOutputPair) === modelData
                onPress: { section.audio.choosePair(modelData); section.sheet = "" }
            }
        }
        // MIDI
        RadioRow {
            visible: section.sheet === "midi"
            testId: "tap:midi-all"
            label: Strings.t("settings.midiAll", "All inputs")
            selected: section.model ? section.model.settings.midiInputId === "" : true
            onPress: { section.audio.chooseMidi(""); section.sheet = "" }
        }
        Repeater {
            model: section.sheet === "midi" && section.audio ? section.audio.midiInputs : []
            delegate: RadioRow {
                required property var modelData
                testId: Kit.id("tap", "midi-" + modelData.name)
                label: modelData.name
                selected: section.model.settings.midiInputId === modelData.id
                onPress: { section.audio.chooseMidi(modelData.id); section.sheet = "" }
            }
        }
        Hint {
            visible: section.sheet === "midi" && section.audio && section.audio.midiInputs.length === 0
            text: Strings.t("settings.midiNone", "No MIDI keyboard detected. Plug one in — the list updates on its own.")
        }
    }
    Component {
        id: levelComponent
        InputLevelMeter { compact: true }
    }
}
