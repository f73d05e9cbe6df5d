// The mixer sheet of a notation score: "All" and one row per track (shown dot and name, which shows
// that track alone; the instrument, which opens the picker; M and S; the volume 0-100 %), and Done.
// Rows of silent tracks (muted, or not soloed while another is) are dimmed. Every change goes back
// through the callbacks; the view rebuilds `tracks` from the player. The host opens the instrument
// picker when a track's instrument is tapped.
//
//   ScoreTrackPanel { tracks: store.tracks; current: store.tracksShown; visible: open
//                     onShow: (idx) => ...; onMute: (i, on) => ...; onSolo: (i, on) => ...
//                     onVolume: (i, pct) => ...; onProgram: (i, p) => ...; onClose: open = false }
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: panel
    property var tracks: []
    property var current: []
    property var instruments: []
    property var gmName: function (p) { return "Program " + p }
    readonly property int trackVolMax: 100
    readonly property bool allShown: current.length === tracks.length && tracks.length > 1
    readonly property bool anySolo: tracks.some(function (t) { return t.solo })
    signal show(var indices)
    signal mute(int i, bool on)
    signal solo(int i, bool on)
    signal volume(int i, int pct)
    signal program(int i, int p)
    // The instrument of a track was tapped: the host opens the picker for it (and calls `program`).
    signal instrumentRequested(int i, Item anchor)
    function t(key, fallback, values) {
        let out = fallback
        for (const k in (values || {})) out = out.split("{{" + k + "}}").join(String(values[k]))
        return out
    }


    title: t("scores.mixer", "Mixer")
    desktopVariant: "center"
    desktopWidth: 460
    maxHeightPct: 78
    // Done stays in view under however many tracks.
    footer: Component {
        PrimaryButton {
            label: panel.t("common.done", "Done")
            onPress: panel.close()
        }
    }
    header: Component {
        Row {
            spacing: Theme.spacing(2)
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: panel.t("scores.mixer", "Mixer")
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.bold: true
            }
            Chip {
                visible: panel.tracks.length > 1
                label: panel.t("scores.mixerAll", "All")
                selected: panel.allShown
                onPress: panel.show(panel.tracks.map(function (t) { return t.i }))
            }
        }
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

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacing(2)

        Repeater {
            model: panel.tracks
            delegate: Item {
                id: row
                required property var modelData
                readonly property int index: modelData.i
                readonly property bool silent: modelData.mute || (panel.anySolo && !modelData.solo)
                property real shownVolume: modelData.vol !== undefined ? modelData.vol : 100
                width: parent.width
                height: 84
                objectName: "mixer:track:" + index + ":row"
                opacity: silent ? 0.45 : 1

                Tappable {
                    id: head
                    anchors { left: parent.left; top: parent.top }
                    width: parent.width - toggles.width - Theme.spacing(2)
                    height: 26
                    testId: "tap:mixer-track-" + row.index + "-show"
                    accessibilityLabel: nameText.text
                    onPress: panel.show([row.index])
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.spacing(1)
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8; height: 8; radius: 4
                            color: panel.current.indexOf(row.index) >= 0 && !panel.allShown && panel.tracks.length > 1
                                   ? Theme.colors.primary : "transparent"
                            border.width: Theme.hairline
                            border.color: Theme.colors.border
                        }
                        Text {
                            id: nameText
                            text: row.modelData.name || panel.t("scores.trackN", "Track {{n}}", { n: row.index + 1 })
                            color: Theme.colors.text
                            font.pixelSize: Theme.font.size.md
                            font.bold: true
                            elide: Text.ElideRight
                        }
                    }
                }
                Tappable {
                    id: instrument
                    anchors { left: parent.left; top: head.bottom; topMargin: 2 }
                    width: instrumentText.implicitWidth + 8
                    height: 22
                    hitSlop: 2
                    disabled: row.modelData.perc
                    testId: "tap:mixer-track-" + row.index + "-instrument"
                    accessibilityLabel: instrumentText.text
                    onPress: panel.instrumentRequested(row.index, instrument)
                    Text {
                        id: instrumentText
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.perc ? panel.t("scores.drumKit", "Drum Kit") : panel.gmName(row.modelData.program) + "  ▾"
                        color: Theme.colors.textDim
                        opacity: row.modelData.perc ? 0.6 : 1
                        font.pixelSize: Theme.font.size.sm
                    }
                }
                Row {
                    id: toggles
                    anchors { right: parent.right; top: parent.top }
                    spacing: Theme.spacing(1)
                    Toggle2 {
                        text: panel.t("scores.mixerMuteShort", "M")
                        accessibilityLabel: "mixer-track-" + row.index + "-mute"
                        testId: "tap:mixer-track-" + row.index + "-mute"
                        on: row.modelData.mute
                        lit: Theme.colors.bad
                        onPress: panel.mute(row.index, !row.modelData.mute)
                    }
                    Toggle2 {
                        text: panel.t("scores.mixerSoloShort", "S")
                        accessibilityLabel: "mixer-track-" + row.index + "-solo"
                        testId: "tap:mixer-track-" + row.index + "-solo"
                        on: row.modelData.solo
                        lit: Theme.colors.accent
                        onPress: panel.solo(row.index, !row.modelData.solo)
                    }
                }
                Row {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    spacing: Theme.spacing(1)
                    Slider {
                        objectName: "mixer:track:" + row.index + ":volume"
                        width: parent.width - volumeText.width - parent.spacing
                        accessibilityLabel: "mixer-track-" + row.index + "-volume"
                        min: 0; max: panel.trackVolMax
                        value: row.shownVolume
                        disabled: row.modelData.mute
                        onChange: function (v) {
                            const pct = Math.max(0, Math.min(100, Math.round(v)))
                            row.shownVolume = pct
                            panel.volume(row.index, pct)
                        }
                    }
                    Text {
                        id: volumeText
                        width: 44
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: Math.round(row.shownVolume) + "%"
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                        font.family: Theme.font.tnum
                    }
                }
            }
        }
    }
}
