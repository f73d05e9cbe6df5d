// The body of the metronome's settings sheet: one panel at a time, chosen by `which` ("volumes",
// "subdivision", "drums", "accelerator", "timer"). It keeps no state of its own: every value comes
// from the transport store, the timer store or the custom grooves' live rows. The host shows it in
// a sheet, card or dashboard column and answers its signals: `openConfig(panel)`, `editTempo()`,
// `close()`, `accelPad(field)` (draw an AccelPad beside the sheet), `drumsReady()`, and
// `editGroove(id)` before the "GrooveEditor" route opens (through `navigator` when given).
import QtQuick
import QtQuick.Window
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: body
    property string which: "volumes"
    property bool dash: false
    property bool desktop: false
    property bool landscape: false
    property QtObject transport: null
    property QtObject timer: null
    property QtObject navigator: null
    signal openConfig(string panel)
    signal editTempo()
    signal close()
    signal accelPad(string field)
    signal drumsReady()
    signal editGroove(string id)

    readonly property real windowWidth: Window.window ? Window.window.width : 1280
    readonly property real windowHeight: Window.window ? Window.window.height : 800
    readonly property bool compact: !desktop && !dash && !landscape && windowHeight < 700
    readonly property bool narrowLandscape: landscape && windowWidth < 700
    readonly property bool anchorsOn: !dash || Kit.tourRunning

    objectName: "view:metronome-sheet-" + which
    implicitWidth: 360
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: body.width
        height: item ? item.implicitHeight : 0
        sourceComponent: ({ volumes: volumes, subdivision: subdivision, drums: drums, accelerator: accelerator, timer: timerPanel })[body.which] || null
    }
    Component {
        id: volumes
        VolumesPanel { transport: body.transport; twoColumns: body.landscape; narrow: body.narrowLandscape }
    }
    Component {
        id: subdivision
        SubdivisionPanel {
            transport: body.transport
            dash: body.dash
            landscape: body.landscape
            twoColumns: body.landscape
            narrow: body.narrowLandscape
            anchorsOn: body.anchorsOn
            minHeight: body.dash || body.landscape ? 0 : 430
        }
    }
    Component {
        id: drums
        DrumsPanel {
            transport: body.transport
            navigator: body.navigator
            dash: body.dash
            desktop: body.desktop
            compact: body.compact
            twoColumns: body.landscape
            narrow: body.narrowLandscape
            anchorsOn: body.anchorsOn
            onOpenConfig: (name) => body.openConfig(name)
            onEditTempo: body.editTempo()
            onCloseSheet: body.close()
            onDrumsReady: body.drumsReady()
            onEditGroove: (id) => body.editGroove(id)
        }
    }
    Component {
        id: accelerator
        AcceleratorPanel {
            transport: body.transport
            timer: body.timer
            twoColumns: body.landscape
            narrow: body.narrowLandscape
            onAccelPad: (field) => body.accelPad(field)
        }
    }
    Component {
        id: timerPanel
        TimerPanel { timer: body.timer; dash: body.dash; compactClock: body.landscape; narrow: body.narrowLandscape }
    }
}
