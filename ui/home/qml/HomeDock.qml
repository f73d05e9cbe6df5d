// The navigation dock with the record button in its bite.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

GlassDock {
    id: dock
    property QtObject home: null
    property real recordDiameter: 54
    onActivated: (label) => home.dockPressed(label)
    RecordButton {
        anchors.centerIn: parent
        takes: dock.home.takes
        diameter: dock.recordDiameter
        anchorTour: false
    }
}
