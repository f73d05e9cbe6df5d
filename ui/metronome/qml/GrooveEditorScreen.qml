// The "GrooveEditor" screen: one bar of 4/4 on a grid of kick, snare and hi-hat, four steps a beat.
// Every edit plays at once; Save keeps the groove as a row and makes it current, Delete marks an
// existing one deleted, and leaving without saving gives the metronome its groove back.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Metronome

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    // The custom groove to edit (the route's "id"), or "" for a new one.
    property string editId: params && params.id ? String(params.id) : ""
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject navigator: app ? app.navigator : null
    readonly property var rec: transport ? transport.metronome : ({ bpm: 120, swing: 0 })
    readonly property var lanes: [{ id: "kick", name: "Kick" }, { id: "snare", name: "Snare" }, { id: "hihat", name: "Hi-hat" }]
    property real measuredWidth: -1
    readonly property var grid: SheetRules.editorGrid(measuredWidth >= 0 ? measuredWidth : width - 32)
    property bool asking: false
    property bool tempoPad: false

    objectName: "view:groove-editor"
    color: Theme.colors.bg

    GrooveEditorSession {
        id: session
        transport: screen.transport
        editId: screen.editId
        haptics: screen.app && screen.app.settings ? screen.app.settings.haptics === true : false
    }
    Component.onCompleted: session.open()
    Component.onDestruction: session.close()

    function goBack() {
        session.close()
        if (navigator) navigator.goBack()
    }
    function stepTempo(d) {
        if (transport) transport.setMetronome({ bpm: SheetRules.clampBpmFine(Math.round(transport.bpm) + d) })
    }
    function cellColor(level) {
        return [Theme.colors.bg, Theme.colors.primaryDim, Theme.colors.primary, Theme.colors.bad][level]
    }

    Flickable {
        id: editorScroll
        anchors.fill: parent
        contentHeight: content.height + 32
        clip: true
        ScrollIndicator { flickable: editorScroll }
        Column {
            id: content
            x: 16; y: 16
            width: screen.width - 32
            spacing: 16

            Item {
                width: parent.width
                height: 40
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Custom groove"
                    color: Theme.colors.text
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Tappable {
                    visible: session.existing
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    round: true; size: 40
                    accessibilityLabel: "Delete"
                    onPress: screen.asking = true
                    Icon { name: "dots"; size: 22; color: Theme.colors.text }
                }
            }
            Row {
                width: parent.width
                spacing: 12
                Tappable {
                    id: pictureButton
                    width: 52; height: 52
                    accessibilityLabel: session.imagePath !== "" ? "Change groove image" : "Set groove image"
                    onPress: picker.open()
                    onLongPress: if (session.imagePath !== "") session.removeImage()
                    Rectangle {
                        width: 52; height: 52
                        radius: Theme.radius.lg
                        color: Theme.colors.surface
                        border.width: Theme.hairline
                        border.color: Theme.colors.border
                        clip: true
                        Image {
                            id: picture
                            anchors.fill: parent
                            visible: status === Image.Ready
                            source: session.imagePath !== "" ? SheetRules.fileUrl(session.imagePath) : ""
                            fillMode: Image.PreserveAspectCrop
                        }
                        Icon { anchors.centerIn: parent; visible: !picture.visible; name: "drums"; size: 26; color: Theme.colors.textDim }
                    }
                }
                Input {
                    width: parent.width - 52 - 12
                    anchors.verticalCenter: parent.verticalCenter
                    placeholder: "Groove name"
                    value: session.name
                    onChangeText: (t) => session.name = t
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: session.imagePath !== "" ? "Tap the image to change \u00b7 long-press to remove"
                                               : "Tap the drum icon to give this groove a custom image"
                color: Theme.colors.textDim
                font.pixelSize: 12
            }
            Row {
                visible: screen.height > screen.width && Qt.platform.os !== "osx"
                spacing: 8
                Icon { name: "oscillate"; size: 18; color: Theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Turn your phone sideways for a bigger builder"; color: Theme.colors.primary; font.pixelSize: 13 }
            }

            // ---- The grid.
            Item {
                id: gridBox
                width: parent.width
                height: gridColumn.height
                onWidthChanged: if (Math.abs(width - screen.measuredWidth) > 1) screen.measuredWidth = width
                Column {
                    id: gridColumn
                    x: screen.grid.centred ? (gridBox.width - width) / 2 : 0
                    spacing: 12
                    Repeater {
                        model: screen.lanes
                        Row {
                            id: laneRow
                            required property var modelData
                            Text {
                                width: 40
                                anchors.verticalCenter: parent.verticalCenter
                                text: laneRow.modelData.name
                                color: Theme.colors.textDim
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Repeater {
                                model: 4
                                Row {
                                    id: beatGroup
                                    required property int index
                                    Rectangle {
                                        visible: beatGroup.index > 0
                                        width: 10; height: screen.grid.cell + 6
                                        color: "transparent"
                                        Rectangle { x: 4; width: 2; height: parent.height; color: Theme.colors.border }
                                    }
                                    Rectangle {
                                        width: screen.grid.group
                                        height: screen.grid.cell + 6
                                        radius: Theme.radius.md
                                        color: session.playingBeat === beatGroup.index ? Qt.rgba(226 / 255, 163 / 255, 60 / 255, 0.16) : Theme.colors.surface
                                        Row {
                                            x: 3; y: 3
                                            spacing: 3
                                            Repeater {
                                                model: 4
                                                Tappable {
                                                    id: cell
                                                    required property int index
                                                    readonly property int step: beatGroup.index * 4 + index
                                                    readonly property int level: session.pattern[laneRow.modelData.id] !== undefined
                                                                                 ? session.level(laneRow.modelData.id, step) : 0
                                                    width: screen.grid.cell; height: screen.grid.cell
                                                    hitSlop: 0
                                                    accessibilityLabel: laneRow.modelData.name + " " + (step + 1)
                                                    testId: Kit.id("tap", "cell-" + laneRow.modelData.id + "-" + step)
                                                    onPress: session.tapCell(laneRow.modelData.id, step)
                                                    Rectangle {
                                                        width: cell.width; height: cell.height
                                                        radius: 4
                                                        color: screen.cellColor(cell.level)
                                                        border.width: cell.level === 0 ? Theme.hairline : 0
                                                        border.color: Theme.colors.border
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        Item { width: 40; height: 1 }
                        Repeater {
                            model: 4
                            Item {
                                required property int index
                                width: screen.grid.group + (index > 0 ? 10 : 0)
                                height: 16
                                Text {
                                    x: index > 0 ? 10 + 3 : 3
                                    text: index + 1
                                    color: session.playingBeat === index ? Theme.colors.primary : index === 0 ? Theme.colors.text : Theme.colors.textDim
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                }
            }
            Row {
                spacing: 16
                Repeater {
                    model: [{ l: 0, t: "Off" }, { l: 1, t: "Ghost" }, { l: 2, t: "Normal" }, { l: 3, t: "Accent" }]
                    Row {
                        required property var modelData
                        spacing: 6
                        Rectangle {
                            width: 16; height: 16; radius: 4
                            color: screen.cellColor(modelData.l)
                            border.width: modelData.l === 0 ? Theme.hairline : 0
                            border.color: Theme.colors.border
                        }
                        Text { text: modelData.t; color: Theme.colors.textDim; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
            Row {
                spacing: 16
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Decrease tempo by 1"
                    repeat: true
                    round: true; size: 40
                    onPress: screen.stepTempo(-1)
                    Rectangle { width: 40; height: 40; radius: 20; color: Theme.colors.surfaceAlt; Icon { anchors.centerIn: parent; name: "minus"; size: 18; color: Theme.colors.text } }
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Edit tempo"
                    width: Math.max(64, tempoText.implicitWidth)
                    height: tempoText.implicitHeight
                    onPress: screen.tempoPad = true
                    Text {
                        id: tempoText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Math.round(screen.rec.bpm)
                        color: Theme.colors.text
                        font.family: Theme.font.tnum
                        font.pixelSize: 28
                        font.weight: Font.Light
                    }
                }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    accessibilityLabel: "Increase tempo by 1"
                    repeat: true
                    round: true; size: 40
                    onPress: screen.stepTempo(1)
                    Rectangle { width: 40; height: 40; radius: 20; color: Theme.colors.surfaceAlt; Icon { anchors.centerIn: parent; name: "plus"; size: 18; color: Theme.colors.text } }
                }
                Item { width: 12; height: 1 }
                Tappable {
                    anchors.verticalCenter: parent.verticalCenter
                    round: true; size: 56
                    accessibilityLabel: screen.transport && screen.transport.running ? "Stop" : "Play"
                    testId: "tap:groove-play"
                    onPress: session.togglePlay()
                    Rectangle {
                        width: 56; height: 56; radius: 28
                        readonly property bool on: screen.transport !== null && screen.transport.running
                        color: on ? Theme.colors.primary : "transparent"
                        border.width: on ? 0 : 1.5
                        border.color: Theme.colors.primary
                        Icon { anchors.centerIn: parent; name: parent.on ? "stop" : "play"; size: 24; color: parent.on ? Theme.colors.textOnAccent : Theme.colors.primary }
                    }
                }
            }
            Segmented {
                width: Math.min(parent.width, 360)
                options: [{ label: "Straight", value: "straight" }, { label: "Shuffle", value: "shuffle" }]
                value: screen.rec.swing > 0 ? "shuffle" : "straight"
                onChange: (v) => screen.transport.setMetronome({ swing: v === "shuffle" ? SheetRules.shuffleSwing : 0 })
            }
            Row {
                width: parent.width
                spacing: 12
                PrimaryButton { width: (parent.width - 12) / 2; label: "Clear"; onPress: session.clear() }
                PrimaryButton { width: (parent.width - 12) / 2; label: "Save"; filled: true; onPress: if (session.save()) screen.goBack() }
            }
        }
    }

    PickFileDialog {
        id: picker
        title: "Groove image"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onPicked: (files, file) => {
            const path = session.importPicture(file)
            if (path !== "") session.imagePath = path
        }
    }
    ConfirmDialog {
        visible: screen.asking
        title: "Custom groove"
        message: "Delete this groove?"
        confirmLabel: "Delete"
        cancelLabel: "Cancel"
        destructive: true
        onConfirm: { screen.asking = false; if (session.remove()) screen.goBack() }
        onCancel: screen.asking = false
    }
    NumPadModal {
        visible: screen.tempoPad
        title: "BPM"
        initial: String(Math.round(screen.rec.bpm))
        intDigits: 3
        replaceOnType: true
        decimal: true
        onSubmit: (text) => {
            screen.tempoPad = false
            const v = SheetRules.editorTempo(text)
            if (v !== null && screen.transport) screen.transport.setMetronome({ bpm: v })
        }
        onClose: screen.tempoPad = false
    }
}
