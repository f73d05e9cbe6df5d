// The desktop tab row under the studio's waveform: the plain studio and its four panels. Pressing the
// active tab goes back to the plain studio.
import QtQuick
import Tarvello.Kit

Item {
    id: bar
    // The tabs in their order, [{id, label}], the first with no id.
    property var tabs: []
    property string active: ""
    property bool scoreLinked: false
    property Component leftPart: null
    property Component rightPart: null
    signal select(string id)

    objectName: "view:studio-panel-bar"
    implicitHeight: 37
    height: 37

    Row {
        id: tabsRow
        x: 0; y: 4
        height: 26
        spacing: Theme.spacing(0.5)
        Loader {
            visible: bar.leftPart !== null
            sourceComponent: bar.leftPart
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: bar.leftPart !== null
            width: Theme.hairline; height: 18
            color: Theme.colors.border
            anchors.verticalCenter: parent.verticalCenter
        }
        Repeater {
            model: bar.tabs
            delegate: Tappable {
                id: tab
                required property var modelData
                readonly property bool isActive: (modelData.id || "") === bar.active
                testId: "tap:studio-panel-" + (modelData.id || "none")
                accessibilityLabel: "Panels: " + modelData.label
                width: tabLabel.implicitWidth + Theme.spacing(2) + (dot.visible ? 8 : 0)
                height: 26
                onPress: bar.select(tab.isActive ? "" : (modelData.id || ""))
                Rectangle {
                    width: tab.width; height: 26; radius: 13
                    color: tab.isActive ? Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.18) : "transparent"
                    border.color: tab.isActive ? Theme.colors.accent : "transparent"
                    Text {
                        id: tabLabel
                        anchors { verticalCenter: parent.verticalCenter; left: parent.left; leftMargin: Theme.spacing(1) }
                        text: tab.modelData.label
                        color: tab.isActive ? Theme.colors.accent : Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                        font.weight: tab.isActive ? Font.DemiBold : Font.Normal
                    }
                    Rectangle {
                        id: dot
                        objectName: "view:studio-panel-dot-" + (tab.modelData.id || "none")
                        visible: tab.modelData.id === "score" && bar.scoreLinked
                        width: 5; height: 5; radius: 2.5
                        color: Theme.colors.accent
                        anchors { left: tabLabel.right; leftMargin: 3; verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
    }
    Loader {
        visible: bar.rightPart !== null
        sourceComponent: bar.rightPart
        anchors { right: parent.right; verticalCenter: tabsRow.verticalCenter }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.colors.border
    }
}
