// The metronome sheet's panels in a developer build (TQ_KIT_GALLERY=console-<panel>), on the real
// stores: the panel as a card and, when the window is wide enough, its two-column form beside it;
// the trainer keypad and the "Time's Up" notice.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Rectangle {
    id: gallery
    objectName: "view:sheet-gallery"
    color: Theme.colors.bg
    property QtObject app: null
    property string page: "volumes"
    readonly property QtObject transport: app ? app.transport : null
    readonly property QtObject timer: app ? app.metronomeUi : null
    readonly property bool wide: width >= 1000
    property string lastSignal: ""
    property int toastTrigger: 0

    Segmented {
        id: tabs
        x: 16; y: 12
        width: Math.min(parent.width - 32, 640)
        value: gallery.page
        options: [{ label: "Volumes", value: "volumes" }, { label: "Sub", value: "subdivision" }, { label: "Drums", value: "drums" },
                  { label: "Trainer", value: "accelerator" }, { label: "Timer", value: "timer" }]
        onChange: (v) => gallery.page = v
    }
    Text {
        anchors { right: parent.right; top: parent.top; margins: 16 }
        visible: gallery.wide
        color: Theme.colors.textDim
        font.pixelSize: 12
        text: gallery.transport ? "store: " + gallery.transport.bpm + " BPM · sub " + gallery.transport.metronome.subdivision
              + " · swing " + gallery.transport.metronome.swing + " · " + gallery.transport.metronome.groove.grooveId
              + (gallery.transport.metronome.groove.enabled ? " on" : " off") + " · trainer " + gallery.transport.metronome.trainer.mode
              + (gallery.lastSignal !== "" ? " · " + gallery.lastSignal : "") : ""
    }
    Flickable {
        id: pages
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; topMargin: 12 }
        contentHeight: Math.max(height, row.height + 24)
        clip: true
        Row {
            id: row
            x: 16
            spacing: 24
            Rectangle {
                width: Math.min(420, pages.width - 32)
                height: portrait.height + 40
                radius: Theme.radius.xl
                color: Theme.colors.surface
                border.width: Theme.hairline
                border.color: Theme.colors.border
                MetronomeSheetBody {
                    id: portrait
                    x: 20; y: 20
                    width: parent.width - 40
                    which: gallery.page
                    transport: gallery.transport
                    timer: gallery.timer
                    navigator: gallery.app ? gallery.app.navigator : null
                    onOpenConfig: (name) => { gallery.lastSignal = "open " + name; gallery.page = name }
                    onEditTempo: gallery.lastSignal = "edit tempo"
                    onClose: gallery.lastSignal = "close"
                    onAccelPad: (field) => pad.field = field
                }
            }
            Column {
                visible: gallery.wide
                spacing: 16
                Rectangle {
                    width: Math.min(720, pages.width - 420 - 56)
                    height: landscape.height + 40
                    radius: Theme.radius.xl
                    color: Theme.colors.surface
                    border.width: Theme.hairline
                    border.color: Theme.colors.border
                    MetronomeSheetBody {
                        id: landscape
                        x: 20; y: 20
                        width: parent.width - 40
                        which: gallery.page
                        landscape: true
                        desktop: true
                        transport: gallery.transport
                        timer: gallery.timer
                        onOpenConfig: (name) => gallery.page = name
                        onAccelPad: (field) => pad.field = field
                    }
                }
                Row {
                    spacing: 8
                    PrimaryButton { label: gallery.transport && gallery.transport.running ? "Stop" : "Start"; onPress: gallery.transport.toggleMetronome() }
                    PrimaryButton { label: "Time's up"; onPress: gallery.toastTrigger += 1 }
                    PrimaryButton { label: "Trainer off"; onPress: gallery.transport.setMetronome({ trainer: { mode: "off" } }) }
                }
            }
        }
    }
    AccelPad { id: pad; transport: gallery.transport }
    TimesUpToast {
        anchors.fill: parent
        trigger: gallery.toastTrigger
        total: gallery.timer ? gallery.timer.total : 0
        big: true
    }
}
