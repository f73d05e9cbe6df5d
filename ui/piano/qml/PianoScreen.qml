// The piano screen: the full keyboard (touch, mouse, computer keyboard or a MIDI keyboard), the
// staff the played chords are written on, the note readout, the A4 reference, sharps or flats and
// grand or electric piano. A phone window drops the program choice and writes one staff; in phone
// landscape the keyboard takes the height left and a close button leads back.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Piano

Rectangle {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    // The window's form: the desktop layout, a phone window, or a phone window in landscape.
    property bool desktop: layout ? layout.isDesktop : true
    property bool phoneLandscape: layout ? layout.landscape && !layout.isDesktop : false
    readonly property bool portrait: height >= width
    readonly property real refHz: Piano.tuningRefHz
    property bool noteNames: true
    property bool refCardOpen: false
    property real firstKey: -1
    property string midiName: ""
    signal closeRequested()
    // Back to where the piano was opened from, or to the home screen when it was the first screen.
    onCloseRequested: if (app && app.navigator && !app.navigator.goBack()) app.navigator.replace("Home", {})

    objectName: "screen:piano"
    color: Theme.colors.surface
    focus: true

    PianoScreenModel { id: model; refHz: screen.refHz }

    Component.onCompleted: {
        Piano.pianoSetup(screen.refHz)
        Piano.pianoSetProgram(0)
        screen.midiName = Piano.connectedMidiName()
        screen.forceActiveFocus()
    }
    Component.onDestruction: { model.leave(); Piano.pianoTeardown() }
    onVisibleChanged: {
        if (visible) { Piano.pianoSetup(screen.refHz); Piano.pianoSetProgram(model.program); forceActiveFocus() }
        else { model.setTouchNotes([]); model.leave(); Piano.pianoTeardown() }
    }
    onRefHzChanged: Piano.pianoSetTuning(refHz)
    Connections {
        target: Piano
        function onMidiNote(note, velocity, on) { model.midiNote(note, velocity, on) }
        function onMidiSourcesChanged() { screen.midiName = Piano.connectedMidiName() }
    }

    Keys.onPressed: (e) => {
        if (e.isAutoRepeat) { e.accepted = true; return }
        if (model.keyDown(keyName(e))) e.accepted = true
    }
    Keys.onReleased: (e) => {
        if (e.isAutoRepeat) { e.accepted = true; return }
        if (model.keyUp(keyName(e))) e.accepted = true
    }
    function keyName(e) {
        if (e.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return ""
        if (e.key === Qt.Key_Space) return "space"
        return e.text.toLowerCase()
    }

    // Top bar: the last note and its frequency, the reference pill, the program, the spelling and names.
    Flow {
        id: topBar
        objectName: "view:piano-top"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Theme.spacing(2) }
        spacing: Theme.spacing(2)
        Tappable {
            visible: screen.phoneLandscape
            accessibilityLabel: "Close"
            closesModal: true
            round: true
            size: 36
            onPress: screen.closeRequested()
            Rectangle {
                width: 36; height: 36; radius: 18
                color: Theme.colors.surfaceAlt
                Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.colors.text }
            }
        }
        Column {
            width: 110
            Text {
                objectName: "label:piano-note"
                text: model.lastNoteName
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.xl
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "label:piano-hz"
                text: model.lastNoteHz
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
        Chip {
            objectName: "tap:piano-a4"
            label: Math.round(screen.refHz) + " Hz"
            selected: screen.refCardOpen
            onPress: screen.refCardOpen = !screen.refCardOpen
        }
        Segmented {
            visible: screen.desktop
            width: 170
            options: [{ label: "Grand", value: 0 }, { label: "E. Piano", value: Piano.electricPiano }]
            value: model.program
            onChange: (v) => { model.program = v; Piano.pianoSetProgram(v) }
        }
        Segmented {
            width: 176
            options: [{ label: "Sharps", value: "sharp", glyph: "sharp" }, { label: "Flats", value: "flat", glyph: "flat" }]
            value: model.accidental
            onChange: (v) => model.accidental = v
        }
        Row {
            spacing: Theme.spacing(1)
            Text { text: "Note names"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; anchors.verticalCenter: parent.verticalCenter }
            Toggle {
                accessibilityLabel: "Toggle note names"
                value: screen.noteNames
                onValueChange: (v) => screen.noteNames = v
            }
        }
        Text {
            height: 36
            verticalAlignment: Text.AlignVCenter
            objectName: "label:piano-midi"
            visible: screen.midiName !== ""
            text: "MIDI: " + screen.midiName
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
    }

    // The staff and its Clear pill, on the desktop or in portrait; scaled down when the window is
    // too low for it.
    Item {
        id: staffArea
        visible: (screen.desktop || screen.portrait) && room >= 0.3 * natural
        readonly property real natural: staff.implicitHeight + clearPill.height + Theme.spacing(1)
        readonly property real room: keyboard.y - y - Theme.spacing(1)
        readonly property real fit: Math.max(0.3, Math.min(1, room / natural))
        clip: true
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; topMargin: Theme.spacing(1) }
        height: visible ? natural * fit : 0
        Item {
            width: screen.width
            height: staffArea.natural
            scale: staffArea.fit
            transformOrigin: Item.TopLeft
            PianoStaffView {
                id: staff
                objectName: "view:piano-staff"
                x: Theme.spacing(2)
                width: (screen.width - Theme.spacing(4)) / staffArea.fit
                height: implicitHeight
                history: model.history
                accidental: model.accidental
                grand: screen.desktop
                primary: Theme.colors.primary
                textColor: Theme.colors.text
                dimColor: Theme.colors.textDim
            }
            Chip {
                id: clearPill
                objectName: "tap:piano-clear"
                anchors { top: staff.bottom; horizontalCenter: staff.horizontalCenter }
                visible: model.history.length > 0
                label: "Clear"
                onPress: model.clearHistory()
            }
        }
    }

    // The keyboard.
    Item {
        id: keyboard
        objectName: "view:piano-keyboard"
        Tour.anchor: "pianoKeyboard"
        readonly property int visibleKeys: Keyboard.visibleWhiteKeys(width, screen.portrait)
        readonly property real keyW: width / visibleKeys
        readonly property int maxStart: Keyboard.maxStart(visibleKeys)
        readonly property real start: Math.max(0, Math.min(maxStart, screen.firstKey < 0 ? Keyboard.whiteIndexOf(60) : screen.firstKey))
        anchors { left: parent.left; right: parent.right; bottom: scroll.visible ? scroll.top : parent.bottom
                  bottomMargin: Theme.spacing(1) }
        height: screen.portrait ? Math.min(440, Math.round(0.5 * screen.height))
              : screen.desktop ? Math.max(160, Math.min(260, Math.round(0.28 * screen.height)))
              : screen.height - topBar.height - Theme.spacing(6) - scroll.height
        clip: true
        Repeater {
            model: Keyboard.keys(keyboard.start, keyboard.visibleKeys, keyboard.width, keyboard.height)
            delegate: Rectangle {
                required property var modelData
                readonly property bool lit: model.litNotes.indexOf(modelData.note) >= 0
                objectName: "key:" + modelData.note
                x: modelData.x
                width: modelData.width - (modelData.black ? 0 : 1)
                height: modelData.height
                z: modelData.black ? 1 : 0
                radius: 3
                color: modelData.black ? (lit ? Theme.colors.primaryDim : "#1B1B20")
                                       : (lit ? Theme.colors.primary : "#ECECEF")
                border.color: "#0A0A0C"
                border.width: 1
                Text {
                    visible: !modelData.black && screen.noteNames
                    anchors { bottom: parent.bottom; bottomMargin: 8; horizontalCenter: parent.horizontalCenter }
                    text: Keyboard.noteName(modelData.note, model.accidental)
                    color: modelData.note === 60 ? Theme.colors.accent : "#3A3A42"
                    font.bold: modelData.note === 60
                    font.pixelSize: Theme.font.size.xs
                }
            }
        }
        // The mouse counts as one more touch while its button is down; every change hands over the
        // notes under all the points still pressed on the keyboard.
        MultiPointTouchArea {
            objectName: "view:piano-touch"
            anchors.fill: parent
            mouseEnabled: true
            maximumTouchPoints: 10
            function follow(points) {
                const notes = []
                for (const p of points) {
                    if (!p.pressed) continue
                    if (p.x < 0 || p.y < 0 || p.x > width || p.y > height) continue
                    const n = Keyboard.hitTest(p.x, p.y, keyboard.start, keyboard.visibleKeys, keyboard.width, keyboard.height)
                    if (n >= 0 && notes.indexOf(n) < 0) notes.push(n)
                }
                model.setTouchNotes(notes)
                screen.forceActiveFocus()
            }
            onTouchUpdated: (points) => follow(points)
            onCanceled: model.setTouchNotes([])
        }
    }

    KeyboardScrollStrip {
        id: scroll
        visible: keyboard.maxStart > 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: Theme.spacing(1) }
        height: visible ? 20 : 0
        total: 43
        nVisible: keyboard.visibleKeys
        start: keyboard.start
        maxStart: keyboard.maxStart
        onChange: (s) => screen.firstKey = s
    }

    // The reference card: A4 one hertz at a time within 415..466; a tap outside closes it.
    MouseArea {
        objectName: "tap:backdrop-a4"
        anchors.fill: parent
        visible: screen.refCardOpen
        z: 10
        onClicked: screen.refCardOpen = false
        Rectangle {
            objectName: "view:a4-card"
            anchors.centerIn: parent
            width: 260; height: 120
            radius: Theme.radius.lg
            color: Theme.colors.surfaceAlt
            border.color: Theme.colors.border
            MouseArea { anchors.fill: parent }
            Column {
                anchors.centerIn: parent
                spacing: Theme.spacing(1)
                Text { text: "A4 reference"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; anchors.horizontalCenter: parent.horizontalCenter }
                Row {
                    spacing: Theme.spacing(2)
                    anchors.horizontalCenter: parent.horizontalCenter
                    Tappable {
                        accessibilityLabel: "Decrease A4"
                        repeat: true
                        width: 40; height: 40
                        Text { anchors.centerIn: parent; text: "\u2212"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                        onPress: Piano.setTuningRef(Math.max(415, Math.round(screen.refHz) - 1))
                    }
                    Text {
                        objectName: "label:a4"
                        text: Math.round(screen.refHz) + " Hz"
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.xl
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Tappable {
                        accessibilityLabel: "Increase A4"
                        repeat: true
                        width: 40; height: 40
                        Text { anchors.centerIn: parent; text: "+"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
                        onPress: Piano.setTuningRef(Math.min(466, Math.round(screen.refHz) + 1))
                    }
                }
            }
        }
    }
}
