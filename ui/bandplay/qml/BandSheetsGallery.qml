// A stand-in host for the band's sheets until the chart view carries them: a mixer chip and a style
// chip that open the two sheets over the given mixer store, for a chart in `meter`. `open` opens one
// at start ("mixer" or "style").
import QtQuick
import Tarvello.Kit
import Tarvello.BandPlay

Rectangle {
    id: page
    property QtObject store: null
    property string meter: "4/4"
    property string open: ""
    property bool hasTakes: true
    property string style: "swing"
    property string feel: "auto"
    property bool constantEighths: false
    property bool extensions: true
    color: Theme.colors.bg

    Row {
        x: Theme.spacing(4); y: Theme.spacing(4)
        spacing: Theme.spacing(2)
        Chip {
            id: styleChip
            label: "Style"
            selected: page.open === "style"
            onPress: page.open = "style"
        }
        Chip {
            id: mixerChip
            label: "Mixer"
            selected: page.open === "mixer"
            onPress: page.open = "mixer"
        }
    }
    MixerPanel {
        store: page.store
        visible: page.open === "mixer"
        anchorItem: mixerChip
        hasTakes: page.hasTakes
        onClose: page.open = ""
    }
    StylePicker {
        visible: page.open === "style"
        anchorItem: styleChip
        value: page.style
        suggested: "swing"
        meter: page.meter
        feel: page.feel
        constantEighths: page.constantEighths
        extensions: page.extensions
        onPick: function (id) { page.style = id; if (page.store) page.store.applyMixerToEngine(id) }
        onFeelPicked: function (f) { page.feel = f }
        onConstantEighthsPicked: function (on) { page.constantEighths = on }
        onExtensionsPicked: function (on) { page.extensions = on }
        onClose: page.open = ""
    }
}
