// Stands in for the animated splash, which is not built yet: the product name for the splash's own
// time (900 ms for a user who has seen it, else 4,080 ms), then a 280 ms fade; a tap ends it sooner.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: splash
    objectName: "screen:splash"
    property string productName: ""
    property bool shortForm: false
    signal done()
    property bool finished: false
    color: Theme.colors.bg

    function finish() {
        if (finished) return
        finished = true
        fade.start()
    }

    Text {
        objectName: "label:product-name"
        anchors.centerIn: parent
        text: splash.productName
        color: Theme.colors.text
        font.pixelSize: Theme.font.size.xxl
        font.weight: Font.DemiBold
    }
    Timer {
        running: true
        interval: splash.shortForm ? 900 : 4080
        onTriggered: splash.finish()
    }
    Timer {
        id: afterTap
        interval: 520
        onTriggered: splash.finish()
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (!afterTap.running) afterTap.start()
    }
    NumberAnimation {
        id: fade
        target: splash
        property: "opacity"
        to: 0
        duration: 280
        onFinished: splash.done()
    }
}
