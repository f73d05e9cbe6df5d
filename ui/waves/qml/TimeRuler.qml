// A ruler over a time window: 1 x 6 px marks at the bottom at a step that leaves at least 68 px per
// tick, each labelled m:ss at the top where the label fits.
import QtQuick
import Tarvello.Kit
import Tarvello.Waves

Item {
    id: ruler
    property real durationSec: 0
    property real viewStartSec: 0
    property real viewEndSec: durationSec
    objectName: "view:time-ruler"
    implicitWidth: 600
    implicitHeight: Timeline.timeRulerH
    readonly property real shownEndSec: Math.min(durationSec > 0 ? durationSec : 0.001,
                                                 Math.max(viewEndSec, viewStartSec + 0.000001))
    RulerPaint {
        anchors.fill: parent
        viewStartSec: ruler.viewStartSec
        viewEndSec: ruler.shownEndSec
        markColor: Theme.colors.textDim
        labelColor: Theme.colors.textDim
        fontFamily: Theme.font.tnum
    }
}
