// "New chart": a title and five choices, one open at a time (meter, grouping when the meter has
// several, key, bars, style); "Create & edit" hands them over.
import QtQuick
import Tarvello.Kit

Item {
    id: modal
    property bool open: false
    property QtObject library: null
    property string title: ""
    property string meter: "4/4"
    property var grouping: null
    property int root: 0
    property bool minor: false
    property int bars: 12
    property string style: "pop"
    property int customBeats: 7
    property int customNote: 8
    property string openChoice: ""
    signal create(var choice)
    signal close()

    readonly property var roots: ["C", "D♭", "D", "E♭", "E", "F", "G♭", "G", "A♭", "A", "B♭", "B"]
    readonly property var rootNames: ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
    readonly property var meterGroups: [
        { name: "Simple", meters: ["2/4", "3/4", "4/4"] },
        { name: "Compound", meters: ["6/8", "9/8", "12/8"] },
        { name: "Odd", meters: ["5/4", "7/8"] }]
    readonly property var groupings: library ? library.groupingOptions(meter) : []
    // Groupings compare by their numbers: the option's text is spaced for reading ("3 + 2 + 2").
    function sameGroups(a, b) { return a !== null && a !== undefined && b !== null && b !== undefined && a.join("+") === b.join("+") }
    readonly property var groupingInForce: {
        if (grouping && groupings.some((g) => sameGroups(g.groups, grouping))) return grouping
        return groupings.length > 0 ? groupings[0].groups : null
    }
    readonly property var styleList: library ? library.styles : []
    readonly property var styleEntry: styleList.find((s) => s.id === style) || { label: style, description: "" }

    function reset() {
        title = ""; meter = "4/4"; grouping = null; root = 0; minor = false; bars = 12; style = "pop"
        customBeats = 7; customNote = 8; openChoice = ""
        titleInput.value = ""
    }
    function toggle(name) { openChoice = openChoice === name ? "" : name }
    function chooseMeter(m) { meter = m; grouping = null; openChoice = "" }
    function submit() {
        const first = groupings.length > 0 ? groupings[0].groups : null
        const g = groupingInForce && first && !sameGroups(groupingInForce, first) ? groupingInForce : null
        create({ title: title.trim() === "" ? "New chart" : title.trim(), timeSig: meter, grouping: g,
                 key: rootNames[root] + (minor ? "-" : ""), bars: bars, style: style })
        reset()
    }
    function barsDescription(n) { return n === 8 ? "short form" : n === 12 ? "blues length" : n === 32 ? "AABA" : n === 16 ? "" : "custom" }

    component Choice: Column {
        id: choice
        property string name: ""
        property string label: ""
        property string value: ""
        property string detail: ""
        readonly property bool expanded: modal.openChoice === name
        default property alias options: optionsColumn.data
        width: parent ? parent.width : 360
        spacing: 4
        Tappable {
            testId: "tap:new-chart-" + choice.name
            accessibilityLabel: choice.label
            width: parent.width
            implicitHeight: 44
            onPress: modal.toggle(choice.name)
            Text { anchors.verticalCenter: parent.verticalCenter; text: choice.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.md }
            Column {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Text { anchors.right: parent.right; text: choice.value; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                Text { anchors.right: parent.right; visible: choice.detail !== ""; text: choice.detail; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
            }
        }
        Flow {
            id: optionsColumn
            visible: choice.expanded
            width: parent.width
            spacing: 6
        }
        Rectangle { width: parent.width; height: 1; color: Theme.colors.border }
    }

    AdaptiveSheet {
        visible: modal.open
        title: "New chart"
        maxHeightPct: 86
        avoidKeyboard: true
        onClose: { modal.reset(); modal.close() }

        Input {
            id: titleInput
            width: parent ? parent.width : 360
            placeholder: "New chart"
            autoFocus: true
            onChangeText: (text) => modal.title = text
        }
        Choice {
            name: "meter"; label: "Meter"; value: modal.meter
            detail: modal.library ? modal.library.meterDescription(modal.meter) : ""
            Repeater {
                model: modal.meterGroups
                Column {
                    required property var modelData
                    spacing: 4
                    width: parent ? parent.width : 360
                    Text { text: modelData.name; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: modelData.meters
                            Chip {
                                required property string modelData
                                label: modelData + "  " + (modal.library ? modal.library.meterDescription(modelData) : "")
                                selected: modal.meter === modelData
                                onPress: modal.chooseMeter(modelData)
                            }
                        }
                    }
                }
            }
            Column {
                width: parent ? parent.width : 360
                spacing: 4
                Text { text: "Custom…  set numerator / note value"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                Stepper {
                    label: "Beats"
                    value: modal.customBeats
                    onDec: { modal.customBeats = Math.max(1, modal.customBeats - 1); modal.meter = modal.customBeats + "/" + modal.customNote; modal.grouping = null }
                    onInc: { modal.customBeats = Math.min(32, modal.customBeats + 1); modal.meter = modal.customBeats + "/" + modal.customNote; modal.grouping = null }
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Text { text: "Note value"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                    Repeater {
                        model: [2, 4, 8, 16]
                        Chip {
                            required property int modelData
                            label: String(modelData)
                            selected: modal.customNote === modelData
                            onPress: { modal.customNote = modelData; modal.meter = modal.customBeats + "/" + modal.customNote; modal.grouping = null }
                        }
                    }
                }
            }
        }
        Choice {
            visible: modal.groupings.length > 1
            name: "grouping"; label: "Grouping"
            value: modal.groupingInForce ? modal.groupingInForce.join(" + ") : ""
            detail: "how the bar reads"
            Repeater {
                model: modal.groupings
                Chip {
                    required property var modelData
                    label: modelData.text
                    selected: modal.sameGroups(modal.groupingInForce, modelData.groups)
                    onPress: { modal.grouping = modelData.groups; modal.openChoice = "" }
                }
            }
        }
        Choice {
            name: "key"; label: "Key"
            value: modal.roots[modal.root] + (modal.minor ? " minor" : " major")
            detail: modal.minor ? "minor" : "major"
            Repeater {
                model: modal.roots
                Chip {
                    required property int index
                    required property string modelData
                    label: modelData
                    selected: modal.root === index
                    onPress: modal.root = index
                }
            }
            Text { text: "Quality"; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
            Chip { label: "Major"; selected: !modal.minor; onPress: modal.minor = false }
            Chip { label: "Minor"; selected: modal.minor; onPress: modal.minor = true }
        }
        Choice {
            name: "bars"; label: "Bars"; value: String(modal.bars)
            detail: modal.barsDescription(modal.bars)
            Repeater {
                model: [8, 12, 16, 32]
                Chip {
                    required property int modelData
                    label: modelData + (modal.barsDescription(modelData) !== "" ? "  " + modal.barsDescription(modelData) : "")
                    selected: modal.bars === modelData
                    onPress: { modal.bars = modelData; modal.openChoice = "" }
                }
            }
            Stepper {
                label: "Custom"
                value: modal.bars
                onDec: modal.bars = Math.max(1, modal.bars - 1)
                onInc: modal.bars = Math.min(96, modal.bars + 1)
            }
        }
        Choice {
            name: "style"; label: "Style"; value: modal.styleEntry.label; detail: modal.styleEntry.description
            Repeater {
                model: modal.styleList
                Chip {
                    required property var modelData
                    label: modelData.label + "  " + modelData.description
                    selected: modal.style === modelData.id
                    onPress: { modal.style = modelData.id; modal.openChoice = "" }
                }
            }
        }
        PrimaryButton {
            objectName: "tap:new-chart-create"
            width: parent ? parent.width : 360
            label: "Create & edit"
            filled: true
            onPress: modal.submit()
        }
    }
}
