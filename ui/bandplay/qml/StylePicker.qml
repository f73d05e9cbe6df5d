// The band's style sheet, hosted by the chart view: "Piano only", then every full arrangement in the
// picker's order (dimmed with "Not available in <meter>" where the chart's meter does not fit, the
// suggested one marked), the Funk and R&B groups with their variants, "Constant eighths" where the
// style has them, "Chord extensions" and the feel. Choosing a style picks and closes; the toggles and
// the feel report and stay open. It never hides itself: it emits `close`.
//
//   StylePicker {
//       visible: chart.styleOpen
//       anchorItem: styleChip
//       value: prefs.style            // a style id, "" for piano only
//       suggested: chart.suggestedStyle
//       meter: "7/8"; grouping: "2+2+3"
//       feel: prefs.feel              // "auto", "straight" or "swing"
//       constantEighths: prefs.constantEighths; extensions: prefs.extensions
//       onPick: function (id) { ... }                       // then close follows
//       onFeelPicked: function (f) { ... }
//       onConstantEighthsPicked: function (on) { ... }
//       onExtensionsPicked: function (on) { ... }
//       onClose: chart.styleOpen = false
//   }
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.BandPlay

AdaptiveSheet {
    id: picker
    property string value: ""
    property string suggested: ""
    property string meter: "4/4"
    property string grouping: ""
    property string feel: "auto"
    property bool constantEighths: false
    property bool extensions: false
    signal pick(string id)
    signal feelPicked(string feel)
    signal constantEighthsPicked(bool on)
    signal extensionsPicked(bool on)
    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function choose(id) { model.noteVariant(id); picker.pick(id); picker.close() }

    title: t("scores.style", "Style")
    desktopVariant: "popover"
    desktopWidth: 380
    maxHeightPct: 72
    onVisibleChanged: if (!visible) model.forgetVariants()

    StylePickerModel {
        id: model
        value: picker.value
        suggested: picker.suggested
        meter: picker.meter
        grouping: picker.grouping
    }

    Column {
        width: parent ? parent.width : 0
        spacing: Theme.spacing(1)

        Repeater {
            model: model.rows
            delegate: Column {
                id: entry
                required property var modelData
                width: parent ? parent.width : 0
                spacing: Theme.spacing(1)
                Text {
                    visible: entry.modelData.kind === "separator"
                    width: parent.width
                    topPadding: Theme.spacing(1)
                    text: entry.modelData.label
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                    font.capitalization: Font.AllUppercase
                }
                ListRow {
                    visible: entry.modelData.kind !== "separator"
                    width: parent.width
                    accessibilityLabel: entry.modelData.accessibilityLabel || ""
                    title: entry.modelData.label + (entry.modelData.suggested ? " " + entry.modelData.suggestedMark : "")
                    meta: entry.modelData.note || ""
                    selected: entry.modelData.selected === true
                    pressable: entry.modelData.disabled !== true
                    opacity: entry.modelData.disabled === true ? 0.4 : 1
                    icon: entry.modelData.selected === true ? "check" : ""
                    onPress: {
                        const id = entry.modelData.kind === "group" ? model.groupPick(entry.modelData.label) : entry.modelData.id
                        if (entry.modelData.kind !== "group" || id !== "") picker.choose(id)
                    }
                }
                Segmented {
                    objectName: Kit.id("segmented", (entry.modelData.accessibilityLabel || "") + "-variant")
                    visible: entry.modelData.kind === "group" && entry.modelData.selected === true
                    width: parent.width
                    options: (entry.modelData.variants || []).filter(function (v) { return !v.disabled })
                                                              .map(function (v) { return { label: v.label, value: v.id } })
                    value: entry.modelData.variant || ""
                    onChange: function (v) { picker.choose(v) }
                }
            }
        }

        Item { width: 1; height: Theme.spacing(2) }

        Row {
            visible: model.offersConstantEighths
            width: parent.width
            spacing: Theme.spacing(2)
            Column {
                width: parent.width - eighths.width - parent.spacing
                Text { text: picker.t("scores.styleConstantEighths", "Constant eighths"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: picker.t("scores.styleConstantEighthsSub", "Play the driving eighths feel in every section")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
            Toggle {
                id: eighths
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "style-constant-eighths"
                value: picker.constantEighths
                onValueChange: function (on) { picker.constantEighthsPicked(on) }
            }
        }
        Row {
            width: parent.width
            spacing: Theme.spacing(2)
            Column {
                width: parent.width - ext.width - parent.spacing
                Text { text: picker.t("scores.styleExtensions", "Chord extensions"); color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: picker.extensions ? picker.t("scores.styleExtensionsOn", "On: colour the chords with 9ths, 13ths and alterations")
                                            : picker.t("scores.styleExtensionsOff", "Off: play the chords exactly as written in the chart")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
            Toggle {
                id: ext
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "style-extensions"
                value: picker.extensions
                onValueChange: function (on) { picker.extensionsPicked(on) }
            }
        }
        Text {
            topPadding: Theme.spacing(1)
            text: picker.t("scores.styleFeel", "Feel")
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.md
        }
        Segmented {
            objectName: Kit.id("segmented", "style-feel")
            width: parent.width
            options: [{ label: picker.t("scores.feelAuto", "Auto"), value: "auto" },
                      { label: picker.t("scores.feelStraight", "Straight"), value: "straight" },
                      { label: picker.t("scores.feelSwing", "Swing"), value: "swing" }]
            value: picker.feel
            onChange: function (v) { picker.feelPicked(v) }
        }
    }
}
