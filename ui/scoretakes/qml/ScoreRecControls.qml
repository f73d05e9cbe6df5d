// Score recording as a screen shows it: the count-in chip, the record button and the take chip in
// a row; under them the error strip, the listening choice, the bar of the running take and, when
// the chip opens it, the take list. `pressRecord` lets a screen stop its own playback first.
import QtQuick
import Tarvello.Kit

Column {
    id: controls
    property QtObject rec: null
    property string sourceLabel: ""
    property bool listOpen: false
    property bool showCountIn: true
    property var pressRecord: null
    objectName: "view:score-rec-controls"
    visible: rec !== null && rec.available
    spacing: 6

    Row {
        spacing: 8
        ScoreCountInChip {
            visible: controls.showCountIn
            anchors.verticalCenter: parent.verticalCenter
            value: controls.rec ? controls.rec.countInBars : 1
            onChange: (bars) => controls.rec.countInBars = bars
        }
        ScoreRecButton {
            anchors.verticalCenter: parent.verticalCenter
            state: controls.rec ? controls.rec.state : "idle"
            onPress: controls.pressRecord ? controls.pressRecord() : controls.rec.toggle()
        }
        ScoreTakeChip {
            anchors.verticalCenter: parent.verticalCenter
            rec: controls.rec
            open: controls.listOpen
            onPress: controls.listOpen = !controls.listOpen
        }
    }
    ScoreRecError { rec: controls.rec; width: controls.width }
    ScoreRecRouteChooser { rec: controls.rec; width: controls.width }
    ScoreRecBar { rec: controls.rec; width: controls.width; sourceLabel: controls.sourceLabel }
    ScoreTakeList { rec: controls.rec; width: controls.width; visible: controls.listOpen && controls.rec && controls.rec.takes.length > 0 }
}
