// The gear and the glass tuner strip above the console.
import QtQuick
import Tarvello.Kit
import Tarvello.Tuner

Item {
    id: row
    property QtObject home: null
    implicitHeight: 56
    Tappable {
        id: gear
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        testId: "tap:settings"
        accessibilityLabel: "Settings"
        round: true; size: 40
        onPress: row.home.navigate("Settings")
        Rectangle {
            width: 40; height: 40; radius: 20; color: Qt.rgba(1, 1, 1, 0.05); border.width: 1; border.color: Theme.hairGlass
            Icon { anchors.centerIn: parent; name: "gear"; size: 20; color: Theme.colors.text }
        }
    }
    TunerStrip {
        anchors { left: gear.right; leftMargin: 10; right: parent.right; verticalCenter: parent.verticalCenter }
        height: 56
        glass: true
        tuner: row.home && row.home.app && row.home.app.tuner ? row.home.app.tuner : null
        metronomeRunning: row.home && row.home.transport ? row.home.transport.running : false
        onOpen: row.home.navigate("Tuner")
    }
}
