// One take played back with its speed, pitch, volume, loop and trim, and its bin. The model owns
// slot 0 of the engine's player while the take is loaded there; the view only shows and forwards.
import QtQuick
import Tarvello.Kit
import Tarvello.Recording
import Tarvello.Waves

Item {
    id: player
    property var take: null
    property QtObject store: null
    property bool noKeys: false
    readonly property alias model: model
    property bool confirmingTrim: false
    property bool confirmingDelete: false
    property bool dragging: false
    signal closeRequested()
    signal deleted()
    signal scrub(bool on)

    objectName: "view:take-player"
    implicitHeight: column.implicitHeight

    TakePlayerModel {
        id: model
        store: player.store
        take: player.take
        onScrub: (on) => player.scrub(on || player.dragging)
        onDeleted: player.deleted()
    }
    Component.onDestruction: model.close()
    // The detailed peaks of the take's file, built off the main thread.
    WavePeaksSource {
        id: peaksSource
        uri: player.take && player.take.filePath ? player.take.filePath : ""
    }

    function mss(sec) {
        const s = Math.max(0, Math.floor(sec))
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0")
    }
    // The keys while shown: Space (a running take elsewhere stops first), Left and Right, Escape.
    function handleKey(e) {
        if (player.noKeys || Overlays.keyboardClaimed) return false
        if (e.key === Qt.Key_Space) return model.spaceKey()
        if (e.key === Qt.Key_Left) { model.step(-1); return true }
        if (e.key === Qt.Key_Right) { model.step(1); return true }
        if (e.key === Qt.Key_Escape) { player.closeRequested(); return true }
        return false
    }

    Column {
        id: column
        width: parent.width
        spacing: Theme.spacing(1)

        Item {
            width: parent.width
            height: Math.max(waveArea.height, bin.height)
            Item {
                id: waveArea
                width: parent.width - bin.width - Theme.spacing(1)
                height: detailed ? detail.height : 76
                readonly property bool hasBars: model.bars.length > 0
                // The detailed waveform once its peaks are there; the bars until then, or a
                // placeholder while the take loads or when it cannot play.
                readonly property bool detailed: model.status !== "unplayable" && peaksSource.peaks !== null
                readonly property bool waiting: model.status === "loading" || model.status === "stale"
                readonly property bool barsShown: model.status !== "unplayable" && !detailed && !waiting && hasBars
                Rectangle {
                    objectName: "view:take-wave-placeholder"
                    anchors.fill: parent
                    visible: !waveArea.detailed && !waveArea.barsShown
                    radius: Theme.radius.md
                    color: Theme.colors.surfaceAlt
                    Text {
                        anchors.centerIn: parent
                        visible: model.status === "unplayable"
                        text: "File not available"
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Spinner {
                        anchors.centerIn: parent
                        visible: model.status === "loading"
                        width: 18; height: 18
                        color: Theme.colors.textDim
                    }
                }
                Column {
                    id: detail
                    visible: waveArea.detailed
                    width: parent.width
                    spacing: Theme.spacing(0.5)
                    TimeRuler {
                        width: parent.width
                        durationSec: model.durationSec
                        viewStartSec: model.viewStart
                        viewEndSec: model.viewEnd
                    }
                    TouchZoom {
                        width: parent.width
                        height: 84
                        onZoom: (scale, focus) => model.zoomBy(scale, focus)
                        onScroll: (fraction) => model.pan(fraction)
                        StudioWaveform {
                            id: wave
                            objectName: "view:take-wave"
                            width: parent.width
                            height: 84
                            peaks: peaksSource.peaks
                            durationSec: model.durationSec
                            positionSec: model.positionSec
                            viewStartSec: model.viewStart
                            viewEndSec: model.viewEnd
                            // The loop selection is active; without one the trim shows as an inactive region.
                            loop: model.loop ? { startSec: model.loop.start, endSec: model.loop.end, enabled: true }
                                : model.trim ? { startSec: model.trim.start, endSec: model.trim.end, enabled: false }
                                : null
                            onSeek: (sec) => model.seek(sec)
                            onSetLoop: (a, b) => model.setLoopSelection(a, b)
                            onClearLoop: model.clearLoop()
                            onPanView: (fraction) => model.pan(fraction)
                            onDragActive: (on) => {
                                player.dragging = on
                                model.setWaveDragging(on)
                                player.scrub(on || model.trimOpen)
                            }
                        }
                    }
                    WindowScrollBar {
                        testId: "drag:take-wave-scroll"
                        width: parent.width
                        durationSec: model.durationSec
                        viewStartSec: model.viewStart
                        viewEndSec: model.viewEnd
                        onSetWindow: (a, b) => model.setView(a, b)
                        onDragActive: (on) => { player.dragging = on; player.scrub(on || model.trimOpen) }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.spacing(1)
                        Tappable {
                            testId: "tap:take-zoom-out"
                            accessibilityLabel: "Zoom out"
                            round: true; size: 32
                            disabled: model.viewEnd - model.viewStart >= model.durationSec - 0.001
                            onPress: model.zoomOut()
                            Icon { x: 6; y: 6; name: "zoomOut"; size: 20; color: parent.disabled ? Theme.colors.border : Theme.colors.textDim }
                        }
                        Chip {
                            objectName: "chip:take-fit"
                            anchors.verticalCenter: parent.verticalCenter
                            label: "Fit"
                            onPress: model.fit()
                        }
                        Tappable {
                            testId: "tap:take-zoom-in"
                            accessibilityLabel: "Zoom in"
                            round: true; size: 32
                            disabled: model.viewEnd - model.viewStart <= Math.min(0.5, model.durationSec) + 0.001
                            onPress: model.zoomIn()
                            Icon { x: 6; y: 6; name: "zoomIn"; size: 20; color: parent.disabled ? Theme.colors.border : Theme.colors.textDim }
                        }
                    }
                }
                Waveform {
                    id: bars
                    anchors.fill: parent
                    visible: waveArea.barsShown
                    peaks: model.bars
                    progress: model.durationSec > 0 ? model.positionSec / model.durationSec : 0
                    onSeek: (f) => model.seekFraction(f)
                    onActive: (on) => { player.dragging = on; player.scrub(on || model.trimOpen) }
                }
                // Over the bars: the trim's range, inactive, and the loop selection, active.
                Rectangle {
                    visible: bars.visible && !!model.trim && !model.loop && model.durationSec > 0
                    x: model.trim ? model.trim.start / model.durationSec * waveArea.width : 0
                    width: model.trim ? (model.trim.end - model.trim.start) / model.durationSec * waveArea.width : 0
                    height: waveArea.height
                    color: Qt.rgba(1, 1, 1, 0.05)
                    border.width: 1
                    border.color: Theme.colors.textDim
                    radius: Theme.radius.sm
                }
                Rectangle {
                    objectName: "view:take-loop"
                    visible: bars.visible && !!model.loop && model.durationSec > 0
                    x: model.loop ? model.loop.start / model.durationSec * waveArea.width : 0
                    width: model.loop ? (model.loop.end - model.loop.start) / model.durationSec * waveArea.width : 0
                    height: waveArea.height
                    color: Qt.rgba(226 / 255, 163 / 255, 60 / 255, 0.18)
                    border.width: 1
                    border.color: Theme.colors.primary
                    radius: Theme.radius.sm
                }
                // A drag on the bars draws the loop selection; a tap seeks, and a tap outside the loop clears it.
                MouseArea {
                    objectName: "drag:take-loop"
                    anchors.fill: parent
                    enabled: bars.visible
                    property real fromX: 0
                    property bool drawing: false
                    function secAt(x) { return Math.max(0, Math.min(1, x / Math.max(1, width))) * model.durationSec }
                    onPressed: (m) => { fromX = m.x; drawing = false; player.dragging = true; player.scrub(true) }
                    onPositionChanged: (m) => {
                        if (!drawing && Math.abs(m.x - fromX) > 4) drawing = true
                        if (drawing) model.setLoopSelection(secAt(fromX), secAt(m.x))
                    }
                    onReleased: (m) => {
                        if (!drawing) {
                            const t = secAt(m.x)
                            if (!!model.loop && (t < model.loop.start || t > model.loop.end)) model.clearLoop()
                            model.seek(t)
                        }
                        drawing = false
                        player.dragging = false
                        player.scrub(model.trimOpen)
                    }
                    onCanceled: { drawing = false; player.dragging = false; player.scrub(model.trimOpen) }
                }
                Rectangle {
                    visible: bars.visible && model.durationSec > 0
                    x: model.positionSec / Math.max(0.001, model.durationSec) * waveArea.width
                    width: 2; height: waveArea.height
                    color: Theme.colors.text
                }
            }
            Tappable {
                id: bin
                anchors.right: parent.right
                testId: "tap:take-delete"
                accessibilityLabel: "Delete recording"
                round: true; size: 32
                onPress: player.confirmingDelete = true
                Icon { x: 7; y: 7; name: "trash"; size: 18; color: Theme.colors.bad }
            }
        }

        Item {
            width: parent.width; height: 48
            Text {
                objectName: "view:take-position"
                anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter
                text: player.mss(model.positionSec)
                color: Theme.colors.textDim
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
            Tappable {
                id: play
                anchors.centerIn: parent
                testId: "tap:take-play"
                accessibilityLabel: model.playing ? "Pause" : "Play"
                round: true; size: 44
                disabled: model.playDisabled
                onPress: model.togglePlay()
                Rectangle {
                    width: 44; height: 44; radius: 22
                    color: Theme.colors.primary
                    opacity: play.disabled ? 0.4 : 1
                    Text {
                        anchors.centerIn: parent
                        text: model.playing ? "\u275a\u275a" : "\u25b6"
                        color: Theme.colors.textOnAccent
                        font.pixelSize: model.playing ? 14 : 18
                    }
                }
            }
            Text {
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                text: TakeTexts.length(model.durationSec)
                color: Theme.colors.textDim
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
        }

        Text { text: "Volume"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Chip {
                id: gainChip
                objectName: "chip:take-gain"
                width: 72
                label: model.gainText(model.gainDb)
                onPress: model.setGain(0)
            }
            Slider {
                width: parent.width - gainChip.width - parent.spacing
                accessibilityLabel: "Volume"
                min: -24; max: model.gainCeiling
                value: model.gainDb
                snap: [0]; snapRadius: 0.8
                ticks: [0]
                onChange: (v) => model.setGain(v, player.dragging)
                onActive: (on) => { player.dragging = on; player.scrub(on || model.trimOpen); if (!on) model.endGainDrag() }
            }
        }
        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Chip {
                id: rateChip
                objectName: "chip:take-rate"
                width: 72
                label: model.rateText(model.rate)
                onPress: model.setRate(1)
            }
            Slider {
                width: parent.width - rateChip.width - info.width - 2 * parent.spacing
                accessibilityLabel: "Speed"
                min: 0.4; max: 2.0
                value: model.rate
                ticks: [1]
                onChange: (v) => model.setRate(v)
                onActive: (on) => { player.dragging = on; player.scrub(on || model.trimOpen) }
            }
            Tappable {
                id: info
                testId: "tap:take-info"
                accessibilityLabel: "Info"
                round: true; size: 32
                onPress: model.infoOn = !model.infoOn
                Icon { x: 6; y: 6; name: "info"; size: 20; color: model.infoOn ? Theme.colors.primary : Theme.colors.textDim }
            }
        }
        Text { text: "Pitch"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        Row {
            width: parent.width
            spacing: Theme.spacing(1)
            Chip {
                id: pitchChip
                objectName: "chip:take-pitch"
                width: 72
                label: (model.pitch > 0 ? "+" : "") + model.pitch
                onPress: model.setPitch(0)
            }
            Slider {
                width: parent.width - pitchChip.width - unit.width - 2 * parent.spacing
                accessibilityLabel: "Pitch"
                min: -12; max: 12
                value: model.pitch
                snap: [0]; snapRadius: 1
                ticks: [0]
                onChange: (v) => model.setPitch(v)
                onActive: (on) => { player.dragging = on; player.scrub(on || model.trimOpen) }
            }
            Text { id: unit; text: "st"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; anchors.verticalCenter: parent.verticalCenter }
        }
        PrimaryButton {
            objectName: "btn:take-trim"
            width: parent.width
            label: model.trimLabel
            filled: model.trimOpen || !!model.trim
            disabled: model.durationSec <= 0
            onPress: model.toggleTrim()
        }
        Column {
            id: trimPanel
            visible: model.trimOpen
            width: parent.width
            spacing: Theme.spacing(1)
            Item {
                width: parent.width; height: 84
                // The whole take with the selection as an active loop: a drag sets or resizes it,
                // a tap outside it takes the whole take again, a tap seeks.
                StudioWaveform {
                    objectName: "view:trim-wave"
                    anchors.fill: parent
                    visible: waveArea.detailed
                    peaks: peaksSource.peaks
                    durationSec: model.durationSec
                    positionSec: model.positionSec
                    viewStartSec: 0
                    viewEndSec: model.durationSec
                    loop: ({ startSec: model.trimSelStart, endSec: model.trimSelEnd, enabled: true })
                    onSeek: (sec) => model.seek(sec, false)
                    onSetLoop: (a, b) => model.setTrimSelection(a, b)
                    onClearLoop: model.setTrimSelection(0, model.durationSec)
                }
                Waveform {
                    anchors.fill: parent
                    visible: !waveArea.detailed
                    peaks: model.bars
                    progress: 0
                }
                Rectangle {
                    objectName: "view:trim-selection"
                    visible: !waveArea.detailed
                    x: model.durationSec > 0 ? model.trimSelStart / model.durationSec * parent.width : 0
                    width: model.durationSec > 0 ? (model.trimSelEnd - model.trimSelStart) / model.durationSec * parent.width : 0
                    height: parent.height
                    color: Qt.rgba(226 / 255, 163 / 255, 60 / 255, 0.18)
                    border.width: 2
                    border.color: Theme.colors.primary
                    radius: Theme.radius.sm
                }
                MouseArea {
                    objectName: "drag:trim-selection"
                    anchors.fill: parent
                    enabled: !waveArea.detailed
                    property real fromX: 0
                    property bool drawing: false
                    function secAt(x) { return Math.max(0, Math.min(1, x / Math.max(1, width))) * model.durationSec }
                    onPressed: (m) => { fromX = m.x; drawing = false }
                    onPositionChanged: (m) => {
                        if (!drawing && Math.abs(m.x - fromX) > 4) drawing = true
                        if (drawing) model.setTrimSelection(secAt(fromX), secAt(m.x))
                    }
                    onReleased: (m) => {
                        if (!drawing) {
                            const t = secAt(m.x)
                            if (t < model.trimSelStart || t > model.trimSelEnd) model.setTrimSelection(0, model.durationSec)
                            model.seek(t, false)
                        }
                        drawing = false
                    }
                }
            }
            Text {
                objectName: "view:trim-range"
                anchors.horizontalCenter: parent.horizontalCenter
                text: player.mss(model.trimSelStart) + " – " + player.mss(model.trimSelEnd)
                color: Theme.colors.text
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
            Row {
                width: parent.width
                spacing: Theme.spacing(1)
                PrimaryButton {
                    objectName: "btn:trim-cancel"
                    width: (parent.width - parent.spacing) / 2
                    label: "Cancel"
                    onPress: model.toggleTrim()
                }
                PrimaryButton {
                    objectName: "btn:trim-apply"
                    width: (parent.width - parent.spacing) / 2
                    label: "Trim"
                    filled: true
                    onPress: if (model.applyTrim() === "confirm") player.confirmingTrim = true
                }
            }
        }
        Text {
            objectName: "view:take-info"
            visible: model.infoOn
            width: parent.width
            text: model.infoText
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }

    ConfirmDialog {
        visible: player.confirmingTrim
        title: "Trim recording"
        message: "This permanently cuts the take and can't be undone."
        confirmLabel: "Trim"
        destructive: true
        onConfirm: { player.confirmingTrim = false; model.confirmTrim() }
        onCancel: player.confirmingTrim = false
    }
    ConfirmDialog {
        visible: player.confirmingDelete
        title: "Delete recording?"
        message: player.take ? player.take.takeName : ""
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { player.confirmingDelete = false; model.deleteTake() }
        onCancel: player.confirmingDelete = false
    }
}
