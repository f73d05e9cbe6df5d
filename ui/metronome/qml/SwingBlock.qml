// Swing: the off-beat's place, a switch and a slider whose two straight halves meet at the
// shuffle amount in the middle. Applies only to eighths and sixteenths.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Column {
    id: block
    property QtObject transport: null
    readonly property var rec: transport ? transport.metronome : ({ subdivision: 1, swing: 0 })
    readonly property bool applies: SheetRules.swingApplies(rec.subdivision)
    readonly property bool on: SheetRules.swingOn(rec.subdivision, rec.swing)

    objectName: "view:swing-block"
    spacing: 8

    Item {
        width: parent.width
        height: toggle.height
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SheetMicro { text: "Swing"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "label:swing-value"
                anchors.verticalCenter: parent.verticalCenter
                text: SheetRules.swingText(block.rec.subdivision, block.rec.swing)
                color: block.on ? Theme.colors.primary : Theme.colors.textDim
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Toggle {
            id: toggle
            anchors.right: parent.right
            accessibilityLabel: "Swing"
            value: block.on
            disabled: !block.applies
            onValueChange: (v) => block.transport.setMetronome({ swing: v ? SheetRules.shuffleSwing : 0 })
        }
    }
    Column {
        width: parent.width
        spacing: 2
        opacity: block.on ? 1 : 0.4
        Slider {
            objectName: "slider:swing"
            width: parent.width
            accessibilityLabel: "Swing amount"
            value: SheetRules.swingPosition(block.rec.swing)
            benchmark: 0.5
            snap: [0.5]
            snapRadius: 0.05
            disabled: !block.on
            opacity: 1
            onChange: (p) => block.transport.setMetronome({ swing: SheetRules.swingWritten(p) })
        }
        Item {
            width: parent.width
            height: 30
            SwingFigure { variant: "even"; size: 24; color: Theme.colors.textDim; x: 4 }
            SwingFigure { variant: "triplet"; size: 24; color: Theme.colors.textDim; anchors.horizontalCenter: parent.horizontalCenter }
            SwingFigure { variant: "dotted"; size: 24; color: Theme.colors.textDim; anchors.right: parent.right; anchors.rightMargin: 4 }
        }
    }
}
