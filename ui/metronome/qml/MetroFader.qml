// The click/drums switch in one of its shapes ("fader", "slider", "sides"). Choosing drums
// switches the groove on and opens the "drums" sheet; choosing click switches it off; choosing the
// mode shown does nothing, except that drums opens its sheet again.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: switcher
    property QtObject transport: null
    property string shape: "fader"
    property real faderWidth: shape === "slider" ? 150 : 218
    property real sliderHeight: 44
    property real dial: 238
    property real rowW: dial
    property real scale_: 1
    property bool haptics: false
    property string faderTestId: "tap:mode-fader"
    default property alias dialItem: sides.dialItem
    signal openSheet(string id)

    readonly property string mode: transport && transport.metronome.groove && transport.metronome.groove.enabled ? "drums" : "click"
    readonly property var labels: ({ click: "CLICK", drums: "Drums".toUpperCase() })
    implicitWidth: shape === "sides" ? rowW : faderWidth
    implicitHeight: shape === "sides" ? dial : shape === "slider" ? sliderHeight : fader.implicitHeight

    function choose(chosen) {
        const action = Console.chooseMode(mode, chosen)
        if (action.grooveEnabled !== undefined && transport) transport.setGroove({ enabled: action.grooveEnabled })
        if (action.openDrums) openSheet("drums")
    }

    ModeFader {
        id: fader
        visible: switcher.shape === "fader"
        testId: switcher.faderTestId
        width: switcher.faderWidth
        mode: switcher.mode
        onChoose: (m) => switcher.choose(m)
    }
    ModeSlider {
        visible: switcher.shape === "slider"
        width: switcher.faderWidth
        height: switcher.sliderHeight
        mode: switcher.mode
        labels: switcher.labels
        onChoose: (m) => switcher.choose(m)
    }
    ModeSideIcons {
        id: sides
        visible: switcher.shape === "sides"
        mode: switcher.mode
        dial: switcher.dial
        rowW: switcher.rowW
        scale_: switcher.scale_
        labels: switcher.labels
        onChoose: (m) => switcher.choose(m)
    }
}
