// The desktop sidebar's section list: one row per section, the current one marked.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Rectangle {
    id: sidebar
    objectName: "view:sidebar"
    property QtObject app: null
    readonly property string current: app ? app.desktopLayout.section : "Home"
    color: Theme.colors.surface
    Tour.anchor: "sidebarRail"

    // The rows that stand in for the home dock's buttons during the tour.
    readonly property var dockAnchors: ({ "Recording": "dockPlay", "Projects": "dockTakes", "Scores": "dockScores", "Journal": "dockJournal" })

    Rectangle {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: Theme.hairline
        color: Theme.colors.border
    }

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Theme.spacing(1.5) }
        spacing: Theme.spacing(0.5)

        Text {
            text: "Tarvello"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.lg
            font.weight: Font.DemiBold
            leftPadding: Theme.spacing(1)
            bottomPadding: Theme.spacing(1.5)
        }

        Repeater {
            model: sidebar.app ? sidebar.app.sections : []
            delegate: Rectangle {
                id: row
                required property var modelData
                readonly property bool selected: sidebar.current === modelData.route
                objectName: sidebar.app.actions.id("side", modelData.label)
                width: parent.width
                height: 40
                radius: Theme.radius.md
                color: selected ? Theme.colors.surfaceAlt : (rowArea.containsMouse ? Qt.rgba(1, 1, 1, 0.03) : "transparent")
                Tour.anchor: sidebar.dockAnchors[modelData.route] || ""
                Text {
                    anchors { left: parent.left; leftMargin: Theme.spacing(1.5); verticalCenter: parent.verticalCenter }
                    text: row.modelData.label
                    color: row.selected ? Theme.colors.text : Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                    font.weight: row.selected ? Font.DemiBold : Font.Normal
                }
                Text {
                    visible: row.modelData.number > 0
                    anchors { right: parent.right; rightMargin: Theme.spacing(1.5); verticalCenter: parent.verticalCenter }
                    text: "Ctrl+" + row.modelData.number
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: row.clicked()
                }
                function clicked() { sidebar.app.navigator.goToSection(modelData.route) }
            }
        }
    }
}
