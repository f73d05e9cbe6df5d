// Every kit component in its states, for looking at the kit in a developer build: pages of
// controls, pickers, music glyphs, glass and overlays; `open` shows one overlay at once.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: gallery
    objectName: "view:kit-gallery"
    color: Theme.colors.bg
    width: 1280
    height: 800
    property string page: "controls"
    property string open: ""
    property bool toggled: true
    property int steps: 4
    property string seg: "b"
    property int hour: 16
    property int minute: 30
    property double dayMs: -1
    property int startMinutes: 990
    property real gain: 1
    property real pan: 0
    property string keypadText: ""
    property string promptAnswer: ""

    Segmented {
        id: tabs
        x: 16; y: 12
        width: Math.min(parent.width - 32, 640)
        value: gallery.page
        options: [{ label: "Controls", value: "controls" }, { label: "Pickers", value: "pickers" },
                  { label: "Music", value: "music" }, { label: "Glass", value: "glass" },
                  { label: "Overlays", value: "overlays" }]
        onChange: (v) => gallery.page = v
    }
    Item {
        id: pages
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; margins: 16 }
    }
    Flow {
        visible: gallery.page === "controls"
        anchors.fill: pages
        spacing: 16
        Card {
            width: 380
            Title { text: "Buttons" }
            Row {
                spacing: 8
                PrimaryButton { label: "Save"; filled: true }
                PrimaryButton { label: "Outline" }
                PrimaryButton { label: "Stop"; active: true; filled: true }
            }
            Row {
                spacing: 8
                PrimaryButton { label: "Busy"; busy: true; filled: true; width: 100 }
                PrimaryButton { label: "Busy"; busy: true; width: 100 }
                PrimaryButton { label: "Disabled"; disabled: true; filled: true }
            }
            SectionTitle { text: "Chips" }
            Row {
                spacing: 8
                Chip { label: "All" }
                Chip { label: "Selected"; selected: true }
                Chip { label: "Delete"; danger: true }
            }
        }
        Card {
            width: 380
            Title { text: "Switches" }
            Row {
                spacing: 12
                Toggle { accessibilityLabel: "Off" }
                Toggle { accessibilityLabel: "On"; value: true }
                Toggle { accessibilityLabel: "Live"; value: gallery.toggled; onValueChange: (v) => gallery.toggled = v }
                Toggle { accessibilityLabel: "Disabled"; disabled: true; value: true }
            }
            Segmented {
                width: parent.width
                value: gallery.seg
                options: [{ label: "Bars", value: "a", icon: "metronome" }, { label: "Beats", value: "b" }, { label: "Time", value: "c", icon: "timer" }]
                onChange: (v) => gallery.seg = v
            }
            Segmented {
                width: parent.width
                accent: true
                value: gallery.seg
                options: [{ label: "Bars", value: "a" }, { label: "Beats", value: "b" }, { label: "Time", value: "c" }]
                onChange: (v) => gallery.seg = v
            }
            Stepper { label: "Count-in"; value: gallery.steps; onDec: gallery.steps -= 1; onInc: gallery.steps += 1; valueEditable: true }
        }
        Card {
            width: 380
            Title { text: "Rows" }
            ListRow { width: parent.width; icon: "journal"; title: "Practice journal"; meta: "12 sessions · 3 h 20 min"; pressable: true }
            ListRow { width: parent.width; icon: "metronome"; title: "Selected row"; meta: "120 bpm"; selected: true }
            ListRow { width: parent.width; icon: "folder"; title: "A very long title that cannot fit on one line of the row at all"; meta: "meta" }
            Input { width: parent.width; placeholder: "Name" }
            Input { width: parent.width; placeholder: "Notes"; multiline: true }
        }
        Card {
            width: 380
            Title { text: "Tiles" }
            Row {
                spacing: 12
                AddTile { label: "Add song" }
                Tappable { accessibilityLabel: "Settings"; round: true; size: 44; Icon { name: "gear"; color: Theme.colors.text } }
                Tappable { accessibilityLabel: "Disabled"; disabled: true; round: true; size: 44; Icon { name: "trash"; color: Theme.colors.text } }
            }
        }
        Card {
            width: 780
            Title { text: "Icons (" + Kit.iconCount + ")" }
            Flow {
                width: parent.width
                spacing: 10
                Repeater {
                    model: Kit.iconNames()
                    delegate: Column {
                        required property string modelData
                        width: 64
                        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: parent.modelData; size: 24 }
                        Text { width: 64; horizontalAlignment: Text.AlignHCenter; text: parent.modelData; color: Theme.colors.textDim; font.pixelSize: 9; elide: Text.ElideRight }
                    }
                }
            }
        }
    }

    Flow {
        visible: gallery.page === "pickers"
        anchors.fill: pages
        spacing: 16
        Card {
            width: 380
            Title { text: "Wheels" }
            Row {
                spacing: 16
                Column {
                    NumberWheel { accessibilityLabel: "Hour"; count: 24; value: gallery.hour; onChange: (r) => gallery.hour = r }
                    Text { width: 96; horizontalAlignment: Text.AlignHCenter; text: "HOUR"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 1.5 }
                }
                Column {
                    NumberWheel { accessibilityLabel: "Minute"; count: 60; value: gallery.minute; onChange: (r) => gallery.minute = r }
                    Text { width: 96; horizontalAlignment: Text.AlignHCenter; text: "MIN"; color: Theme.colors.textDim; font.pixelSize: 12; font.weight: Font.DemiBold; font.letterSpacing: 1.5 }
                }
                LoopWheel { width: 110; boxHeight: 132; count: 236; value: 55; label: (r) => String(r + 5) }
            }
            Text { text: gallery.hour + ":" + (gallery.minute < 10 ? "0" : "") + gallery.minute; color: Theme.colors.primary; font.pixelSize: Theme.font.size.lg; font.weight: Font.Bold }
        }
        Card {
            width: 420
            Title { text: "Sliders" }
            SectionTitle { text: "Gain around unity, benchmark and ticks" }
            Slider { width: parent.width; accessibilityLabel: "Gain"; min: 0; max: 2; unity: 1; value: gallery.gain; benchmark: 1; ticks: [0.5, 1, 1.5]; onChange: (v) => gallery.gain = v }
            SectionTitle { text: "Pan, filled from the centre, snapping to 0" }
            Slider { width: parent.width; accessibilityLabel: "Pan"; min: -1; max: 1; fillFrom: 0; snap: [0]; snapRadius: 0.08; value: gallery.pan; onChange: (v) => gallery.pan = v }
            SectionTitle { text: "Disabled" }
            Slider { width: parent.width; accessibilityLabel: "Speed"; value: 0.3; disabled: true }
        }
        Card {
            width: 380
            Title { text: "Field editors" }
            DateField {
                id: galleryDate
                width: parent.width
                label: "Lesson day"
                clearable: true
                dateMs: gallery.dayMs
                minimumDate: FieldFormats.localDayStart(Date.now()) - 30 * 86400000
                onChange: (ms) => gallery.dayMs = ms
                // Once the page is laid out, so that the popover finds its row.
                Timer { interval: 300; running: gallery.open === "date"; onTriggered: galleryDate.press() }
            }
            TimeField { width: parent.width; label: "Start"; minutes: gallery.startMinutes; onChange: (m) => gallery.startMinutes = m }
            DurationField { width: parent.width; label: "Length"; minutes: 45 }
            MoneyField { width: parent.width; label: "Fee"; cents: 2500 }
        }
    }

    Flow {
        visible: gallery.page === "music"
        anchors.fill: pages
        spacing: 16
        Card {
            width: 560
            Title { text: "Glyphs" }
            Row {
                spacing: 18
                Repeater {
                    model: ["gClef", "fClef", "noteheadBlack", "sharp", "flat", "flag8thUp"]
                    MusicSymbol { required property string modelData; glyph: modelData; size: 64; color: Theme.colors.text }
                }
            }
            Row {
                spacing: 24
                MusicNumber { value: 120; size: 48 }
                Column { MusicNumber { value: 7; size: 30 } MusicNumber { value: 8; size: 30 } }
                MusicNumber { value: 1234567890; size: 30 }
            }
        }
        Card {
            width: 560
            Title { text: "Subdivisions" }
            Row {
                spacing: 22
                Beamed { count: 1 }
                Beamed { count: 2; beams: 1 }
                Beamed { count: 3; beams: 1; tuplet: 3 }
                Beamed { count: 4; beams: 2 }
                Beamed { count: 3; beams: 2; tuplet: 3 }
                Beamed { count: 1; beams: 1 }
                Beamed { count: 4; beams: 4 }
            }
            SectionTitle { text: "Swing" }
            Row {
                spacing: 28
                SwingFigure { variant: "even" }
                SwingFigure { variant: "dotted" }
                SwingFigure { variant: "triplet" }
            }
        }
    }

    Item {
        visible: gallery.page === "glass"
        anchors.fill: pages
        GlassShape { x: 40; y: 40; path: Kit.stadiumPath(220, 64); shapeWidth: 220; shapeHeight: 64 }
        GlassShape { x: 300; y: 40; path: Kit.stadiumPath(220, 64); shapeWidth: 220; shapeHeight: 64; tint: "amber" }
        GlassShape { x: 560; y: 40; path: Kit.stadiumPath(220, 64); shapeWidth: 220; shapeHeight: 64; soft: true }
        GlassShape { x: 820; y: 40; path: Kit.stadiumPath(220, 64); shapeWidth: 220; shapeHeight: 64; tint: "slot" }
        GlassShape { x: 40; y: 160; path: Kit.bitePlateLeft(200, 120, 70, 24); shapeWidth: 200; shapeHeight: 120; dividers: [{ x: 100, y1: 12, y2: 108 }] }
        GlassShape { x: 300; y: 160; path: Kit.bitePlateRight(200, 120, 70, 24); shapeWidth: 200; shapeHeight: 120 }
        GlassShape { x: 560; y: 160; path: Kit.crescentPath(167, 119, 128, 36, 126, true); shapeWidth: 334; shapeHeight: 238; shapeScale: 0.6 }
        GlassShape { x: 820; y: 160; path: Kit.arcCapsulePath(260, 40, 200, 150, 60); shapeWidth: 300; shapeHeight: 110; tint: "amber" }
        GlassShape { x: 40; y: 330; path: Kit.stadiumPath(56, 56); shapeWidth: 56; shapeHeight: 56; tint: "knob" }
        Row {
            x: 160; y: 330
            spacing: 28
            Repeater {
                model: ["glassSoft", "glassPrimary", "glassArmed", "glassArmedNoRing", "glassRecFill", "glassRecRing"]
                Column {
                    required property string modelData
                    spacing: 8
                    GlassSurface { width: 120; height: 48; radius: 24; surface: modelData }
                    Text { text: modelData; color: Theme.colors.textDim; font.pixelSize: 11 }
                }
            }
        }
    }

    Item {
        visible: gallery.page === "overlays"
        anchors.fill: pages
        Flow {
            width: parent.width
            spacing: 12
            PrimaryButton { label: "Centred sheet"; filled: true; onPress: gallery.open = "sheet" }
            PrimaryButton { id: popoverAnchor; label: "Popover"; onPress: gallery.open = "popover" }
            PrimaryButton { label: "Phone sheet"; onPress: gallery.open = "phone" }
            PrimaryButton { label: "Confirm"; onPress: gallery.open = "confirm" }
            PrimaryButton { label: "Keypad"; onPress: gallery.open = "keypad" }
            PrimaryButton { label: "Prompt"; onPress: gallery.open = "prompt" }
        }
        Text {
            y: 80
            text: "Keypad: " + gallery.keypadText + "   Prompt: " + gallery.promptAnswer
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        AdaptiveSheet {
            visible: gallery.open === "sheet"
            title: "Metronome"
            layoutMode: "desktop"
            onClose: gallery.open = ""
            ListRow { width: parent.width; icon: "metronome"; title: "Count-in"; meta: "1 bar" }
            ListRow { width: parent.width; icon: "timer"; title: "Practice timer"; meta: "20 min" }
            Stepper { label: "Tempo"; value: 120 }
        }
        AdaptiveSheet {
            visible: gallery.open === "popover"
            title: "Start time"
            layoutMode: "desktop"
            desktopVariant: "popover"
            anchorItem: popoverAnchor
            desktopWidth: 340
            onClose: gallery.open = ""
            Row {
                spacing: 16
                anchors.horizontalCenter: parent.horizontalCenter
                NumberWheel { count: 24; value: gallery.hour; onChange: (r) => gallery.hour = r }
                NumberWheel { count: 60; value: gallery.minute; onChange: (r) => gallery.minute = r }
            }
        }
        AdaptiveSheet {
            visible: gallery.open === "phone"
            title: "Sounds"
            layoutMode: "phone"
            onClose: gallery.open = ""
            Segmented { width: parent.width; value: gallery.seg; options: [{ label: "Click", value: "a" }, { label: "Wood", value: "b" }, { label: "Beep", value: "c" }]; onChange: (v) => gallery.seg = v }
            Slider { width: parent.width; value: 0.6 }
        }
        ConfirmDialog {
            visible: gallery.open === "confirm"
            title: "Delete this take?"
            message: "The recording and its notes are removed from this device."
            confirmLabel: "Delete"
            destructive: true
            onConfirm: gallery.open = ""
            onCancel: gallery.open = ""
        }
        NumPadModal {
            visible: gallery.open === "keypad"
            title: "Tempo"
            initial: "120"
            replaceOnType: true
            onSubmit: (t) => { gallery.keypadText = t; gallery.open = "" }
            onClose: gallery.open = ""
        }
        Connections {
            target: gallery
            function onOpenChanged() {
                if (gallery.open !== "prompt") return
                Overlays.promptText({ title: "Rename take", message: "A name for this take.", defaultValue: "Take 3", placeholder: "Name" },
                                    function(text) { gallery.promptAnswer = text === null ? "(cancelled)" : text; gallery.open = "" })
            }
        }
    }
}
