// The sheet's "subdivision" panel: five pulse counts drawn as note figures against the meter's
// denominator, then the subdivision level and swing.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

SheetPanel {
    id: panel
    property QtObject transport: null
    property bool dash: false
    property bool landscape: false
    property bool anchorsOn: true
    readonly property var rec: transport ? transport.metronome : ({ subdivision: 1, denominator: 4, subVolume: 0.5, swing: 0 })
    readonly property real figureSize: landscape ? (narrow ? 21 : 24) : 26
    readonly property var anchorFor: ({ 2: "subEighths", 3: "subTriplets", 4: "subSixteenths" })

    objectName: Kit.id("mis", "sub-body")
    title: "Subdivision"
    firstGroup: [
        Flow {
            id: options
            width: panel.colWidth
            spacing: panel.dash ? 6 : 4
            readonly property real optionWidth: panel.dash ? Math.max(0.3 * width, (width - 2 * spacing) / 3)
                                                          : (width - 4 * spacing) / 5
            Repeater {
                model: [1, 2, 3, 4, 6]
                Tappable {
                    id: option
                    required property int modelData
                    readonly property bool selected: panel.rec.subdivision === modelData
                    readonly property var fig: Console.subFigure(modelData, panel.rec.denominator, panel.figureSize)
                    readonly property string name: SheetRules.t("metronome." + SheetRules.subKey(panel.rec.denominator) + "." + modelData,
                                                             SheetRules.subName(modelData, panel.rec.denominator))
                    width: options.optionWidth
                    height: panel.dash ? 82 : 88
                    accessibilityLabel: name
                    testId: Kit.id("tap", "sub-" + modelData)
                    tourAnchor: panel.anchorsOn && panel.anchorFor[modelData] !== undefined ? panel.anchorFor[modelData] : ""
                    onPress: panel.transport.setMetronome({ subdivision: modelData })
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius.lg
                        color: option.selected ? Qt.rgba(226 / 255, 163 / 255, 60 / 255, 0.10) : Theme.colors.surface
                        border.width: Theme.hairline
                        border.color: option.selected ? Theme.colors.primary : Theme.colors.border
                    }
                    // Centred in what the name leaves free: two lines of it in the dashboard, where
                    // "16th triplet" takes both.
                    Beamed {
                        objectName: "view:sub-figure-" + option.modelData
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: Math.max(1, (parent.height - 6 - (panel.dash ? Math.ceil(2.5 * 11) : Math.ceil(1.3 * 10)) - height) / 2)
                        count: option.fig.count
                        beams: option.fig.beams
                        tuplet: option.fig.tuplet
                        size: panel.figureSize
                        color: option.selected ? Theme.colors.primary : Theme.colors.text
                    }
                    // A name too long for a narrow option takes a second line between its words,
                    // and a word too long for the option steps the size down, rather than being cut.
                    Text {
                        objectName: "label:sub-" + option.modelData
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 6; leftMargin: 3; rightMargin: 3 }
                        height: Math.ceil(2.5 * font.pixelSize)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignBottom
                        text: option.name
                        color: option.selected ? Theme.colors.primary : Theme.colors.textDim
                        font.pixelSize: panel.dash ? 11 : 10
                        font.weight: Font.DemiBold
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 8
                        maximumLineCount: 2
                        wrapMode: Text.WordWrap
                        elide: Text.ElideRight
                    }
                }
            }
        }
    ]
    secondGroup: [
        LevelBlock {
            width: panel.colWidth
            label: "Subdivision volume"
            level: panel.rec.subVolume
            disabled: panel.rec.subdivision === 1
            onChange: (v) => panel.transport.setMetronome({ subVolume: v })
        },
        SwingBlock {
            width: panel.colWidth
            transport: panel.transport
        }
    ]
}
