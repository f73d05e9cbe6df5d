// The section chips of the active piece: one chip per section (the active one outlined), and a
// last chip that opens the sections sheet. Nothing shows when the piece has no live section.
import QtQuick
import Tarvello.Kit

Item {
    id: row
    property QtObject home: null
    property bool desktop: false
    readonly property QtObject chips: home && home.app ? home.app.sectionChips || null : null
    readonly property bool shown: chips !== null && chips.shown
    property bool sheetOpen: false
    readonly property real chipH: desktop ? 34 : 32

    visible: shown
    implicitHeight: shown ? chipH : 0
    height: implicitHeight

    ListView {
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: row.shown ? row.chips.sections : []
        footer: Item {
            width: more.width + 8; height: row.chipH
            Tappable {
                id: more
                x: 8
                testId: "tap:section-list"
                accessibilityLabel: "Sections"
                onPress: row.sheetOpen = true
                Rectangle {
                    width: 40; height: row.chipH; radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
                    Text { anchors.centerIn: parent; text: "\u203a"; color: Theme.colors.textDim; font.pixelSize: 18 }
                }
            }
        }
        delegate: Tappable {
            required property var modelData
            testId: modelData.actionId
            accessibilityLabel: modelData.name
            onPress: row.chips.choose(modelData.id)
            Rectangle {
                width: Math.min(140, label.implicitWidth) + 28; height: row.chipH; radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: modelData.active ? Theme.colors.accent : Theme.hairGlass
                Text {
                    id: label
                    anchors.centerIn: parent
                    width: Math.min(140, implicitWidth)
                    text: modelData.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: modelData.active ? Theme.colors.primary : Theme.colors.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    AdaptiveSheet {
        visible: row.sheetOpen && row.shown
        title: "Sections"
        onClose: row.sheetOpen = false
        Text { text: row.chips ? row.chips.pieceTitle : ""; color: Theme.colors.textDim; font.pixelSize: 13 }
        Repeater {
            model: row.shown ? row.chips.sections : []
            SectionSheetRow {
                required property var modelData
                width: parent ? parent.width : 300
                testId: "tap:section-row-" + modelData.id
                name: modelData.name
                line: modelData.line
                checked: modelData.active
                onPicked: { row.chips.choose(modelData.id); row.sheetOpen = false }
            }
        }
        SectionSheetRow {
            width: parent ? parent.width : 300
            testId: "tap:section-none"
            name: "No section"
            line: "Use the song\u2019s own tempo"
            checked: row.chips !== null && (row.chips.activeSectionId === undefined || row.chips.activeSectionId === null || row.chips.activeSectionId === "")
            onPicked: { row.chips.chooseNone(); row.sheetOpen = false }
        }
    }

    component SectionSheetRow: Tappable {
        id: r
        property string name: ""
        property string line: ""
        property bool checked: false
        signal picked()
        accessibilityLabel: name
        height: 52
        onPress: r.picked()
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18; radius: 9
                color: "transparent"; border.width: 2
                border.color: r.checked ? Theme.colors.primary : Theme.colors.textDim
                Rectangle { visible: r.checked; anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: Theme.colors.primary }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text { text: r.name; color: Theme.colors.text; font.pixelSize: 15 }
                Text { visible: r.line !== ""; text: r.line; color: Theme.colors.textDim; font.pixelSize: 12 }
            }
        }
    }
}
