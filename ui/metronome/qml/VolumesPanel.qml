// The sheet's "volumes" panel: the click, drum and subdivision levels.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

SheetPanel {
    id: panel
    property QtObject transport: null
    readonly property var rec: transport ? transport.metronome : null
    readonly property var groove: rec ? rec.groove : ({ enabled: false, volume: 1, clickVolume: 0, bareClickVolume: 1 })

    objectName: "view:sheet-volumes"
    title: "Metronome volume"
    firstGroup: [
        LevelBlock {
            width: panel.colWidth
            label: "Click volume"
            // Under drums the click has a level of its own.
            level: panel.groove.enabled ? panel.groove.clickVolume : panel.groove.bareClickVolume
            onChange: (v) => panel.transport.setGroove({ clickVolume: v, bareClickVolume: v })
        },
        LevelBlock {
            width: panel.colWidth
            label: "Drum volume"
            level: panel.groove.volume
            onChange: (v) => panel.transport.setGroove({ volume: v })
        }
    ]
    secondGroup: [
        LevelBlock {
            width: panel.colWidth
            label: "Subdivision volume"
            level: panel.rec ? panel.rec.subVolume : 0.5
            disabled: !panel.rec || panel.rec.subdivision === 1
            onChange: (v) => panel.transport.setMetronome({ subVolume: v })
        },
        Text {
            width: panel.colWidth
            wrapMode: Text.Wrap
            text: "These are the app's own levels. The device volume still rules everything above them."
            color: Theme.colors.textDim
            font.pixelSize: 12
        }
    ]
}
