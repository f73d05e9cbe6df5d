// The band's mixer sheet, hosted by the chart view: a strip per instrument (mute, solo, the instrument
// when there is a choice, volume 0-150 % with unity at 100, pan with its read-out), the recording
// bus when the chart has takes, and Reset. A popover hanging from `anchorItem` on the desktop, a
// bottom sheet on a phone. It never hides itself: it emits `close` and its owner clears `visible`.
//
//   MixerPanel {
//       store: BandMixer            // the mixer store (Tarvello.BandPlay)
//       visible: chart.mixerOpen
//       anchorItem: mixerChip
//       hasTakes: takes.count > 0   // shows the "Recording" strip
//       takesLoadFailed: takes.failed
//       onClose: chart.mixerOpen = false
//   }
import QtQuick
import Tarvello.Kit
import Tarvello.Devices

AdaptiveSheet {
    id: panel
    property QtObject store: null
    property bool hasTakes: false
    property bool takesLoadFailed: false
    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }

    title: t("scores.mixer", "Mixer")
    desktopVariant: "popover"
    desktopWidth: 420
    maxHeightPct: 72
    // Every strip's name column is as wide as the widest name, so no name is cut and the sliders line up.
    readonly property real nameWidth: Math.max(84, Math.ceil(recName.advanceWidth) + 2)
    TextMetrics {
        id: recName
        text: panel.t("scores.mixerRecording", "Recording")
        font.pixelSize: Theme.font.size.md
        font.bold: true
    }

    component Toggle2: Tappable {
        id: tgl
        property string text: ""
        property bool on: false
        property color lit: Theme.colors.primary
        width: 36; height: 30
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.sm
            color: tgl.on ? tgl.lit : "transparent"
            border.width: Theme.hairline
            border.color: tgl.on ? tgl.lit : Theme.colors.border
            Text {
                anchors.centerIn: parent
                text: tgl.text
                color: tgl.on ? Theme.colors.textOnAccent : Theme.colors.text
                font.pixelSize: Theme.font.size.sm
                font.bold: true
            }
        }
    }

    component StripRow: Column {
        id: strip
        property string name: ""
        property string prefix: ""
        property bool muted: false
        property bool soloed: false
        property bool dimmed: false
        property real volume: 100
        property real volumeMax: 150
        property bool pannable: true
        property real pan: 0
        property string panText: "C"
        property var instruments: []
        property string instrument: ""
        signal mute()
        signal solo()
        signal volumeChange(real value)
        signal panChange(real value)
        signal instrumentChange(string key)
        width: parent ? parent.width : 0
        spacing: Theme.spacing(1)
        opacity: dimmed ? 0.45 : 1

        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Text {
                objectName: Kit.id("text", strip.prefix + "-name")
                width: panel.nameWidth
                anchors.verticalCenter: parent.verticalCenter
                text: strip.name
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.bold: true
                elide: Text.ElideRight
            }
            Slider {
                width: parent.width - panel.nameWidth - volumeText.width - 2 * 36 - 4 * parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: strip.prefix + "-volume"
                min: 0; max: strip.volumeMax
                value: strip.volume
                unity: 100
                ticks: [100]
                onChange: function (v) { strip.volumeChange(v) }
            }
            Text {
                id: volumeText
                width: 44
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: Math.round(strip.volume) + "%"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                font.family: Theme.font.tnum
            }
            Toggle2 {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: strip.prefix + "-mute"
                text: panel.t("scores.mixerMuteShort", "M")
                on: strip.muted
                lit: Theme.colors.bad
                onPress: strip.mute()
            }
            Toggle2 {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: strip.prefix + "-solo"
                text: panel.t("scores.mixerSoloShort", "S")
                on: strip.soloed
                lit: Theme.colors.accent
                onPress: strip.solo()
            }
        }
        Segmented {
            objectName: Kit.id("segmented", strip.prefix + "-instrument")
            visible: strip.instruments.length > 1
            width: parent.width
            options: strip.instruments.map(function (c) { return { label: c.label, value: c.key } })
            value: strip.instrument
            onChange: function (v) { strip.instrumentChange(v) }
        }
        Row {
            visible: strip.pannable
            width: parent.width
            spacing: Theme.spacing(1)
            Text {
                width: panel.nameWidth
                anchors.verticalCenter: parent.verticalCenter
                text: panel.t("scores.mixerPan", "Pan")
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Slider {
                width: parent.width - panel.nameWidth - panText.width - 2 * 36 - 4 * parent.spacing
                accessibilityLabel: strip.prefix + "-pan"
                min: -100; max: 100
                value: strip.pan
                ticks: [-100, 0, 100]
                snap: [0]
                snapRadius: 5
                fillFrom: 0
                onChange: function (v) { strip.panChange(v) }
            }
            Text {
                id: panText
                width: 44
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: strip.panText
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
                font.family: Theme.font.tnum
            }
        }
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacing(2)

        Repeater {
            model: panel.store ? panel.store.strips : []
            delegate: StripRow {
                required property var modelData
                name: modelData.name
                prefix: "mixer-" + modelData.track
                muted: modelData.muted
                soloed: modelData.solo
                dimmed: modelData.dimmed
                volume: modelData.volume
                pan: modelData.pan
                panText: modelData.panLabel
                instruments: modelData.instruments
                instrument: modelData.instrument
                onMute: panel.store.toggleMute(modelData.track)
                onSolo: panel.store.toggleSolo(modelData.track)
                onVolumeChange: function (v) { panel.store.setVolume(modelData.track, v) }
                onPanChange: function (v) { panel.store.setPan(modelData.track, v) }
                onInstrumentChange: function (k) { panel.store.setInstrument(modelData.track, k) }
            }
        }

        StripRow {
            visible: panel.hasTakes && panel.store !== null
            name: panel.t("scores.mixerRecording", "Recording")
            prefix: "mixer-rec"
            pannable: false
            muted: panel.store ? panel.store.rec.muted : false
            soloed: panel.store ? panel.store.rec.solo : false
            dimmed: panel.store ? panel.store.rec.dimmed : false
            volume: panel.store ? panel.store.rec.volume : 100
            volumeMax: panel.store ? panel.store.rec.max : 100
            onMute: panel.store.toggleRecMute()
            onSolo: panel.store.toggleRecSolo()
            onVolumeChange: function (v) { panel.store.setRecVolume(v) }
        }
        Text {
            objectName: Kit.id("text", "mixer-rec-load-error")
            Accessible.name: "mixer-rec-load-error"
            visible: panel.hasTakes && panel.takesLoadFailed
            width: parent.width
            wrapMode: Text.WordWrap
            text: panel.t("scores.recordingLoadError", "Couldn't load this recording \u2014 the file may be unsupported.")
            color: Theme.colors.bad
            font.pixelSize: Theme.font.size.sm
        }
        PrimaryButton {
            accessibilityLabel: "mixer-reset"
            label: panel.t("scores.mixerReset", "Reset")
            onPress: if (panel.store) panel.store.reset()
        }
    }
}
