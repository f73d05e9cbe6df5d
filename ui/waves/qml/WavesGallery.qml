// The shared sound visuals in a developer build (TQ_KIT_GALLERY=waves, or waves:<audio file> for
// the peaks of a real file, built off the main thread): the waveform with its ruler and scroll bar, the two-lane
// view, the divider and the input meter, over a host state kept here as a screen would keep it.
import QtQuick
import Tarvello.Kit
import Tarvello.Waves

Rectangle {
    id: gallery
    property string file: ""
    color: Theme.colors.bg
    objectName: "view:waves-gallery"

    DemoPeaks { id: demo; durationSec: gallery.file === "" ? 3600 : 0 }
    WavePeaksSource { id: real; uri: gallery.file }
    DemoPeaks { id: takeDemo; durationSec: 95 }
    readonly property QtObject peaks: gallery.file === "" ? demo.peaks : real.peaks
    readonly property real totalSec: peaks ? peaks.durationSec : 0

    // The host's state: window, loop, position.
    property real viewStartSec: 0
    property real viewEndSec: 0
    property var loop: ({ startSec: null, endSec: null, enabled: false })
    property real positionSec: 0
    property real waveH: Timeline.waveH
    property bool dragging: false
    onTotalSecChanged: { viewStartSec = 0; viewEndSec = totalSec }
    function setWindow(w) { viewStartSec = w.startSec; viewEndSec = w.endSec }
    function zoomBy(scale, focus) { setWindow(Timeline.zoomWindow(viewStartSec, viewEndSec, scale, focus, totalSec)) }
    function panBy(fraction) { setWindow(Timeline.panWindow(viewStartSec, viewEndSec, fraction, totalSec)) }

    Timer {
        // Plays the position forward only while asked: at rest nothing moves.
        id: play
        interval: 33
        repeat: true
        onTriggered: gallery.positionSec = Math.min(gallery.totalSec, gallery.positionSec + 0.033)
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: Theme.spacing(2)
        contentHeight: column.height
        interactive: !gallery.dragging
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: Theme.spacing(1.5)

            Text {
                text: gallery.file === "" ? "A made-up hour of backing" : gallery.file
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                elide: Text.ElideMiddle
                width: parent.width
            }
            Text {
                visible: gallery.file !== "" && real.loading
                text: "Building the peaks…"
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            TimeRuler {
                width: parent.width
                durationSec: gallery.totalSec
                viewStartSec: gallery.viewStartSec
                viewEndSec: gallery.viewEndSec
            }
            TouchZoom {
                width: parent.width
                height: gallery.waveH
                onZoom: (scale, focus) => gallery.zoomBy(scale, focus)
                onScroll: (fraction) => gallery.panBy(fraction)
                StudioWaveform {
                    width: parent.width
                    height: gallery.waveH
                    peaks: gallery.peaks
                    durationSec: gallery.totalSec
                    positionSec: gallery.positionSec
                    viewStartSec: gallery.viewStartSec
                    viewEndSec: gallery.viewEndSec
                    loop: gallery.loop
                    markers: [30, 95, 240]
                    onSeek: (sec) => gallery.positionSec = sec
                    onSetLoop: (a, b) => gallery.loop = { startSec: a, endSec: b, enabled: true }
                    onClearLoop: gallery.loop = { startSec: null, endSec: null, enabled: false }
                    onPanView: (fraction) => gallery.panBy(fraction)
                    onDragActive: (active) => gallery.dragging = active
                }
            }
            WindowScrollBar {
                width: parent.width
                durationSec: gallery.totalSec
                viewStartSec: gallery.viewStartSec
                viewEndSec: gallery.viewEndSec
                onSetWindow: (a, b) => gallery.setWindow({ startSec: a, endSec: b })
                onDragActive: (active) => gallery.dragging = active
            }
            StudioWaveDivider {
                width: parent.width
                waveHeight: gallery.waveH
                min: 56
                max: 280
                onDrag: (h) => gallery.waveH = h
                onCommit: (h) => gallery.waveH = h
                onReset: gallery.waveH = Timeline.waveH
            }
            Row {
                spacing: Theme.spacing(1)
                Chip { label: "Zoom out"; onPress: gallery.zoomBy(0.5, 0.5) }
                Chip { label: "Fit"; onPress: gallery.setWindow({ startSec: 0, endSec: gallery.totalSec }) }
                Chip { label: "Zoom in"; onPress: gallery.zoomBy(2, 0.5) }
                Chip { label: play.running ? "Pause" : "Play"; onPress: play.running = !play.running }
            }
            Text {
                text: "Position " + Timeline.fmtTick(gallery.positionSec) + " · window "
                      + Timeline.fmtTick(gallery.viewStartSec) + "–" + Timeline.fmtTick(gallery.viewEndSec)
                      + (gallery.loop.enabled ? " · loop " + Timeline.fmtTick(gallery.loop.startSec) + "–"
                                                + Timeline.fmtTick(gallery.loop.endSec) : "")
                width: parent.width
                wrapMode: Text.WordWrap
                color: Theme.colors.textDim
                font.family: Theme.font.tnum
                font.pixelSize: Theme.font.size.sm
            }
            TouchZoom {
                width: parent.width
                height: multi.height
                onZoom: (scale, focus) => gallery.zoomBy(scale, focus)
                onScroll: (fraction) => gallery.panBy(fraction)
                MultiTrackView {
                    id: multi
                    width: parent.width
                    backingPeaks: gallery.peaks
                    takePeaks: takeDemo.peaks
                    backingDurationSec: gallery.totalSec
                    takeDurationSec: 95
                    takeOffsetSec: 20
                    positionSec: gallery.positionSec
                    loop: gallery.loop
                    viewStartSec: gallery.viewStartSec
                    viewEndSec: gallery.viewEndSec
                    onSeek: (sec) => gallery.positionSec = sec
                    onSetLoop: (a, b) => gallery.loop = { startSec: a, endSec: b, enabled: true }
                    onClearLoop: gallery.loop = { startSec: null, endSec: null, enabled: false }
                    onPanView: (fraction) => gallery.panBy(fraction)
                    onDragActive: (active) => gallery.dragging = active
                }
            }
            InputLevelMeter { width: Math.min(parent.width, 360) }
            InputLevelMeter { compact: true }
        }
    }
}
