// The chord chart as a screen of its own (route "Chart" with `uri` and `scoreId`), until the score
// viewer hosts the chart body.
import QtQuick
import Tarvello.Kit
import Tarvello.ChartView

Item {
    id: screen
    property QtObject app: null
    property QtObject layout: null
    property var params: ({})
    property bool focused: true
    objectName: "screen:chart"

    IrealChartView {
        anchors.fill: parent
        app: screen.app
        desktopLayout: screen.layout ? screen.layout.isDesktop === true : true
        uri: screen.params && screen.params.uri ? screen.params.uri : ""
        scoreId: screen.params && screen.params.scoreId ? screen.params.scoreId : ""
        canClose: true
        focus: screen.focused
        onBackRequested: if (screen.app && screen.app.navigator && !screen.app.navigator.goBack()) screen.app.navigator.replace("Scores", {})
    }
}
