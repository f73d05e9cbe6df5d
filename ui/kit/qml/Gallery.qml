// Every kit component in its states, for looking at the kit in a developer build.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: gallery
    objectName: "view:kit-gallery"
    color: Theme.colors.bg
    width: 1280
    height: 800
    property bool toggled: true
    property int steps: 4
    property string seg: "b"

    Flow {
        anchors.fill: parent
        anchors.margins: 16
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
}
