// The "ClickSample" screen: record a short hit or import an audio file, trim it to start on the
// attack, preview it and keep it as the metronome's click.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Recording
import Tarvello.Metronome

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    readonly property QtObject navigator: app ? app.navigator : null

    objectName: "view:click-sample"
    color: Theme.colors.bg

    ClickSamplerSession {
        id: session
        transport: screen.app ? screen.app.transport : null
        onFinished: if (screen.navigator) screen.navigator.goBack()
        onAlert: (message) => { if (screen.app) screen.app.alerts.alertFromQml("Tarvello", message, []) }
    }
    Component.onDestruction: session.close()

    component StepTitle: Text {
        color: Theme.colors.text
        font.pixelSize: 20
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
    component Hint: Text {
        color: Theme.colors.textDim
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Rectangle {
        id: card
        x: 16; y: 16
        width: Math.min(screen.width - 32, 560)
        anchors.horizontalCenter: parent.horizontalCenter
        height: steps.height + 40
        radius: Theme.radius.xl
        color: Theme.colors.surface
        border.width: Theme.hairline
        border.color: Theme.colors.border
        Column {
            id: steps
            x: 20; y: 20
            width: card.width - 40
            spacing: 14

            // ---- Pick
            Column {
                visible: session.step === "pick"
                width: parent.width
                spacing: 14
                StepTitle { width: parent.width; text: "Create your click" }
                Hint {
                    width: parent.width
                    text: "Record a short hit with the microphone, or import an audio file (WAV, MP3\u2026). Next you trim it so the sound starts exactly on the attack."
                }
                PrimaryButton { width: parent.width; label: "Record with the mic"; filled: true; onPress: session.record() }
                PrimaryButton { width: parent.width; label: "Import an audio file"; busy: session.busy; onPress: if (!session.busy) picker.open() }
            }

            // ---- Recording
            Column {
                visible: session.step === "rec"
                width: parent.width
                spacing: 14
                StepTitle { width: parent.width; text: "Recording \u2014 hit something!" }
                RecordLevelWave {
                    id: wave
                    height: 54
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                RecordLevelFeed { active: session.step === "rec"; onLevel: (peak) => wave.push(peak) }
                Text {
                    objectName: "label:rec-elapsed"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: (session.elapsedMs / 1000).toFixed(1) + "s"
                    color: Theme.colors.text
                    font.pixelSize: 28
                    font.weight: Font.Light
                }
                PrimaryButton { width: parent.width; label: "Stop"; filled: true; busy: session.busy; onPress: session.stopRecording() }
            }

            // ---- Trim
            Column {
                visible: session.step === "trim"
                width: parent.width
                spacing: 12
                StepTitle { width: parent.width; text: "Trim the sample" }
                Text {
                    width: parent.width
                    text: session.sourceName
                    color: Theme.colors.textDim
                    font.pixelSize: 13
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Rectangle {
                    id: box
                    objectName: "view:trim-box"
                    visible: session.showsTrim
                    width: parent.width
                    height: 96
                    radius: Theme.radius.md
                    color: "transparent"
                    border.width: Theme.hairline
                    border.color: Theme.colors.border
                    clip: true
                    readonly property int n: session.waveform.length
                    readonly property real barW: Math.max(1, (width - 1.5 * (n - 1)) / Math.max(1, n))
                    readonly property real xs: session.start / Math.max(0.001, session.duration) * width
                    readonly property real xe: session.end / Math.max(0.001, session.duration) * width
                    Repeater {
                        model: session.waveform
                        Rectangle {
                            required property var modelData
                            required property int index
                            x: index * (box.barW + 1.5)
                            width: box.barW
                            height: Math.max(2, 86 * modelData)
                            y: (box.height - height) / 2
                            radius: box.barW / 2
                            color: Theme.colors.primary
                        }
                    }
                    Rectangle { x: 0; width: box.xs; height: parent.height; color: Qt.rgba(0, 0, 0, 0.55) }
                    Rectangle { x: box.xe; width: Math.max(0, box.width - box.xe); height: parent.height; color: Qt.rgba(0, 0, 0, 0.55) }
                    Rectangle { objectName: "view:trim-start"; x: box.xs - 1.5; width: 3; height: parent.height; color: Theme.colors.primary }
                    Rectangle { objectName: "view:trim-end"; x: box.xe - 1.5; width: 3; height: parent.height; color: Theme.colors.primary }
                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        onPressed: (m) => session.pressTrim(m.x, box.width)
                        onPositionChanged: (m) => session.moveTrim(m.x, box.width)
                        onReleased: session.releaseTrim()
                        onCanceled: session.releaseTrim()
                    }
                }
                Text {
                    visible: session.showsTrim
                    text: session.rangeText + "  \u00b7  " + SheetRules.t("clickLab.lengthMs", "{{ms}} ms", { ms: session.lengthMs })
                    color: Theme.colors.text
                    font.pixelSize: 13
                }
                Hint {
                    width: parent.width
                    text: session.showsTrim ? "Drag the handles so the selection starts right on the hit, with no silence before it (max 2 seconds)."
                                            : "Trimming is not available on this build \u2014 the whole file will be used."
                }
                Row {
                    width: parent.width
                    spacing: 10
                    PrimaryButton { width: (parent.width - 10) / 3; label: session.playing ? "Stop" : "Preview"; onPress: session.preview() }
                    PrimaryButton {
                        width: (parent.width - 10) * 2 / 3
                        label: session.busy ? "Saving\u2026" : "Use as click"
                        filled: true
                        onPress: session.save()
                    }
                }
            }
        }
    }
    Tappable {
        visible: session.step === "trim"
        anchors { top: card.bottom; topMargin: 14; horizontalCenter: card.horizontalCenter }
        accessibilityLabel: "Start over"
        onPress: session.startOver()
        Row {
            spacing: 6
            Icon { name: "close"; size: 16; color: Theme.colors.textDim; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Start over"; color: Theme.colors.textDim; font.pixelSize: 13 }
        }
    }
    PickFileDialog {
        id: picker
        title: "Import an audio file"
        nameFilters: ["Audio files (*.wav *.mp3 *.m4a *.aac *.ogg *.opus *.flac *.aif *.aiff *.webm)", "All files (*)"]
        onPicked: (files, file) => session.importFile(file)
    }
}
