// The sheet's "drums" panel: the drums switch (desktop) or a tempo row, the drum kit, the groove
// tiles (built-in, the custom grooves' live rows, and the add tile), the straight/shuffle choice
// and the drum and click levels.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

SheetPanel {
    id: panel
    property QtObject transport: null
    property QtObject navigator: null
    property bool dash: false
    property bool desktop: false
    property bool compact: false
    property bool anchorsOn: true
    signal openConfig(string name)
    signal editTempo()
    signal closeSheet()
    signal drumsReady()
    signal editGroove(string id)

    readonly property var rec: transport ? transport.metronome : null
    readonly property var groove: rec ? rec.groove : ({ enabled: false, grooveId: "rock", volume: 1, clickVolume: 0 })
    readonly property bool drumsOn: groove.enabled
    readonly property bool shown: drumsOn || dash

    objectName: "view:sheet-drums"
    title: "Drums"
    muted: dash && !drumsOn

    function openEditor(id) {
        panel.closeSheet()
        panel.editGroove(id)
        if (panel.navigator) panel.navigator.navigate("GrooveEditor", id !== "" ? { id: id } : {})
    }
    function picked() {
        if (Kit.tourRunning) Console.setTourSignal("groovePicked", true)
    }
    function stepTempo(d) {
        if (!transport) return
        transport.setMetronome({ bpm: SheetRules.clampBpmFine(Math.round(transport.bpm) + d) })
    }

    CustomGrooves { id: customs }

    headerRight: [
        Toggle {
            visible: panel.desktop
            accessibilityLabel: "Drums"
            value: panel.drumsOn
            onValueChange: (v) => panel.transport.setGroove({ enabled: v })
        }
    ]
    firstGroup: [
        Row {
            id: tempoRow
            visible: !panel.desktop
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            spacing: 18
            Tappable {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "Decrease tempo by 1"
                repeat: true
                round: true; size: 44
                onPress: panel.stepTempo(-1)
                Rectangle { width: 44; height: 44; radius: 22; color: Theme.colors.surfaceAlt; Icon { anchors.centerIn: parent; name: "minus"; size: 20; color: Theme.colors.text } }
            }
            Tappable {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "Edit tempo"
                width: Math.max(bpmText.implicitWidth, 80)
                height: bpmText.implicitHeight + caption.implicitHeight
                onPress: panel.editTempo()
                Text {
                    id: bpmText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: panel.transport ? Math.round(panel.transport.bpm) : ""
                    color: Theme.colors.text
                    font.family: Theme.font.tnum
                    font.pixelSize: panel.compact ? 30 : 40
                    font.weight: Font.Light
                }
                SheetMicro { id: caption; y: bpmText.implicitHeight; anchors.horizontalCenter: parent.horizontalCenter; text: "BPM" }
            }
            Tappable {
                anchors.verticalCenter: parent.verticalCenter
                accessibilityLabel: "Increase tempo by 1"
                repeat: true
                round: true; size: 44
                onPress: panel.stepTempo(1)
                Rectangle { width: 44; height: 44; radius: 22; color: Theme.colors.surfaceAlt; Icon { anchors.centerIn: parent; name: "plus"; size: 20; color: Theme.colors.text } }
            }
        },
        Item {
            visible: panel.shown && !panel.dash
            width: panel.colWidth
            height: kit.height
            DrumKitView {
                id: kit
                anchors.horizontalCenter: parent.horizontalCenter
                kitWidth: Math.min(panel.colWidth, panel.compact ? 150 : 330)
                strokeScale: Console.kitStrokeScale(kitWidth)
                store: panel.transport
                Component.onCompleted: panel.drumsReady()
            }
        },
        SheetMicro { visible: panel.shown; text: "Style" },
        Flow {
            id: grid
            visible: panel.shown
            width: panel.colWidth
            // Five to a row: in a narrow card the gaps give way.
            spacing: Math.min(6, Math.max(0, (width - 5 * tileWidth) / 4 - 0.01))
            readonly property real tileWidth: 0.184 * width
            Tour.anchor: panel.anchorsOn ? "drumsPanel" : ""
            Tour.anchorEnabled: panel.anchorsOn
            Repeater {
                model: SheetRules.builtInGrooves()
                GrooveTile {
                    required property var modelData
                    required property int index
                    width: grid.tileWidth
                    compact: panel.compact
                    kind: "builtin"
                    groove: modelData.id
                    caption: modelData.name
                    selected: panel.groove.grooveId === modelData.id
                    accessibilityLabel: modelData.name
                    testId: "tap:groove-" + modelData.id
                    tourAnchor: panel.anchorsOn && index === 0 ? "grooveTile0" : ""
                    onPress: { panel.transport.selectGroove(modelData.id); panel.picked() }
                }
            }
            Repeater {
                model: customs.rows
                GrooveTile {
                    required property var modelData
                    width: grid.tileWidth
                    compact: panel.compact
                    kind: "custom"
                    caption: modelData.name
                    picture: modelData.imagePath
                    selected: panel.groove.grooveId === modelData.id
                    accessibilityLabel: modelData.name
                    testId: Kit.id("tap", "groove-" + modelData.name)
                    onPress: { customs.select(panel.transport, modelData); panel.picked() }
                    onLongPress: panel.openEditor(modelData.id)
                }
            }
            GrooveTile {
                width: grid.tileWidth
                compact: panel.compact
                kind: "add"
                caption: "Custom"
                accessibilityLabel: "New custom groove"
                testId: "tap:groove-add"
                onPress: panel.openEditor("")
            }
        }
    ]
    secondGroup: [
        Segmented {
            visible: panel.shown
            width: panel.colWidth
            options: [{ label: "Straight", value: "straight" }, { label: "Shuffle", value: "shuffle" }]
            value: panel.rec && panel.rec.swing > 0 ? "shuffle" : "straight"
            onChange: (v) => panel.transport.setMetronome({ swing: v === "shuffle" ? SheetRules.shuffleSwing : 0 })
        },
        Tappable {
            visible: panel.shown && !panel.dash
            width: panel.colWidth
            height: hint.height + 4
            accessibilityLabel: "For finer straight/shuffle, dial the amount in Subdivision."
            testId: "tap:shuffle-hint"
            onPress: panel.openConfig("subdivision")
            Flow {
                id: hint
                width: panel.colWidth
                spacing: 4
                Text { width: Math.min(implicitWidth, hint.width); wrapMode: Text.Wrap; text: "For finer straight/shuffle, dial the amount in"; color: Theme.colors.textDim; font.pixelSize: 12 }
                Beamed { count: 2; beams: 1; size: 13; color: Theme.colors.primary }
                Text { text: "Subdivision."; color: Theme.colors.primary; font.pixelSize: 12; font.weight: Font.DemiBold }
            }
        },
        LevelBlock {
            visible: panel.shown
            width: panel.colWidth
            label: "Drum volume"
            level: panel.groove.volume
            onChange: (v) => panel.transport.setGroove({ volume: v })
        },
        LevelBlock {
            visible: panel.shown
            width: panel.colWidth
            label: "Click volume"
            level: panel.groove.clickVolume
            onChange: (v) => panel.transport.setGroove({ clickVolume: v })
        }
    ]
}
