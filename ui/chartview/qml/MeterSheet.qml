// The meter of the cursor's bar: presets (simple, compound, odd) each with its default grouping, a
// custom meter by beats and note value, the grouping when the meter has several, and "Set … on bar n"
// or "Remove change". A popover on the desktop, at most 82 % of the height.
import QtQuick
import Tarvello.Kit

AdaptiveSheet {
    id: sheet
    property QtObject store: null
    readonly property var cursor: store ? store.cursorBarState : ({})
    readonly property int barNumber: (cursor.bar || 0) + 1
    readonly property var presets: [
        { group: "Simple", meters: ["2/4", "3/4", "4/4"] },
        { group: "Compound", meters: ["6/8", "9/8", "12/8"] },
        { group: "Odd", meters: ["5/4", "7/8"] }]
    property string selected: "4/4"
    property bool custom: false
    property int beats: 4
    property int value: 4
    property var grouping: null
    readonly property string meter: custom ? beats + "/" + value : selected
    readonly property var choices: store ? store.groupingChoices(meter) : []

    title: "Time signature"
    desktopVariant: "popover"
    maxHeightPct: 82
    desktopWidth: 360

    function isPreset(m) { return presets.some((p) => p.meters.indexOf(m) >= 0) }
    onVisibleChanged: if (visible) {
        const inForce = cursor.meter || "4/4"
        custom = !isPreset(inForce)
        selected = custom ? "4/4" : inForce
        const parts = inForce.split("/")
        beats = parseInt(parts[0]) || 4
        value = parseInt(parts[1]) || 4
        grouping = null
    }
    onMeterChanged: grouping = null

    component Choice: Tappable {
        id: choice
        property string text: ""
        property string detail: ""
        property bool chosen: false
        accessibilityLabel: text
        width: parent ? parent.width : 300
        height: 44
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.md
            color: choice.chosen ? Theme.colors.surfaceAlt : "transparent"
            border.width: 1
            border.color: choice.chosen ? Theme.colors.primary : Theme.colors.border
        }
        Column {
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; elide: Text.ElideRight; text: choice.text; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
            Text { width: parent.width; elide: Text.ElideRight; visible: choice.detail !== ""; text: choice.detail; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        }
    }

    Column {
        width: 330
        spacing: 8
        Text {
            objectName: "label:meter-note"
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.cursor.declaresMeter ? "Bar " + sheet.barNumber + " declares this meter."
                                              : "Bar " + sheet.barNumber + " inherits " + (sheet.cursor.meter || "4/4") + " — applying writes a meter change here."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Repeater {
            model: sheet.presets
            delegate: Column {
                required property var modelData
                width: parent.width
                spacing: 4
                Text { text: modelData.group; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold }
                // Three to a line, so that the choice and "Set … on bar n" stay in view on a phone.
                Row {
                    width: parent.width
                    spacing: 6
                Repeater {
                    model: modelData.meters
                    delegate: Choice {
                        required property string modelData
                        width: (parent.width - 12) / 3
                        text: modelData
                        detail: sheet.store ? (sheet.store.groupingChoices(modelData)[0] || { text: "" }).text : ""
                        testId: "tap:meter-" + modelData.replace("/", "-")
                        chosen: !sheet.custom && sheet.selected === modelData
                        onPress: { sheet.custom = false; sheet.selected = modelData }
                    }
                }
                }
            }
        }
        Choice {
            text: "Custom…"
            detail: "set numerator / note value"
            testId: "tap:meter-custom"
            chosen: sheet.custom
            onPress: sheet.custom = true
        }
        Row {
            visible: sheet.custom
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Beats"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            Chip { label: "−"; onPress: sheet.beats = Math.max(1, sheet.beats - 1) }
            Text { anchors.verticalCenter: parent.verticalCenter; text: sheet.beats; color: Theme.colors.text; font.pixelSize: Theme.font.size.md; font.family: Theme.font.tnum }
            Chip { label: "+"; onPress: sheet.beats = Math.min(32, sheet.beats + 1) }
        }
        Row {
            visible: sheet.custom
            spacing: 6
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Note value"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm }
            Repeater {
                model: [2, 4, 8, 16]
                delegate: Chip {
                    required property int modelData
                    label: String(modelData)
                    selected: sheet.value === modelData
                    onPress: sheet.value = modelData
                }
            }
        }
        Text {
            visible: sheet.choices.length > 1
            text: "Grouping"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
            font.weight: Font.DemiBold
        }
        Flow {
            visible: sheet.choices.length > 1
            width: parent.width
            spacing: 6
            Repeater {
                model: sheet.choices
                delegate: Chip {
                    required property var modelData
                    required property int index
                    label: modelData.text
                    selected: sheet.grouping === null ? index === 0 : String(sheet.grouping) === String(modelData.groups)
                    onPress: sheet.grouping = index === 0 ? null : modelData.groups
                }
            }
        }
        Row {
            spacing: 8
            PrimaryButton {
                visible: sheet.cursor.declaresMeter === true && sheet.barNumber > 1
                label: "Remove change"
                onPress: { sheet.store.setBarMeter(null, null); sheet.close() }
            }
            PrimaryButton {
                filled: true
                label: "Set " + sheet.meter + " on bar " + sheet.barNumber
                onPress: { sheet.store.setBarMeter(sheet.meter, sheet.grouping); sheet.close() }
            }
        }
    }
}
