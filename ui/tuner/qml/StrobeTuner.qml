// The spinning strobe disc: sharp turns it clockwise, flat counter-clockwise, in tune it stands.
import QtQuick
import Tarvello.Kit
import Tarvello.Tuner

Item {
    id: strobe
    objectName: "view:strobe"
    property QtObject feed: null
    property bool active: true
    property bool haptics: false
    property real size: 240
    width: size
    height: size
    readonly property real radius: size / 2 - 6
    readonly property color wheelColor: model.inTune ? Theme.colors.good : Theme.colors.accent

    StrobeModel {
        id: model
        objectName: "model:strobe"
        active: strobe.active
        onFadeIn: wheelFade.to(1, 120)
        onSignalLost: wheelFade.to(0.35, 450)
    }
    onActiveChanged: if (!active) wheelFade.to(0.35, 300)
    Connections {
        target: strobe.feed
        enabled: strobe.active
        function onReading(reading) { model.reading(reading) }
    }
    // Frames only while the wheel turns: a wheel that stands draws nothing.
    Timer { interval: 200; repeat: true; running: strobe.active && strobe.visible && model.signal; onTriggered: model.check() }
    FrameAnimation { running: strobe.visible && model.moving; onTriggered: model.frame(frameTime) }

    Rectangle {
        anchors.centerIn: parent
        width: 2 * strobe.radius
        height: width
        radius: width / 2
        color: Theme.colors.surface
    }
    Canvas {
        id: wheel
        objectName: "view:strobe-wheel"
        anchors.centerIn: parent
        width: 2 * strobe.radius
        height: width
        rotation: model.angleDeg
        opacity: 0.35
        property color fill: strobe.wheelColor
        onFillChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const r = width / 2
            ctx.reset()
            ctx.fillStyle = fill
            for (let i = 0; i < 24; i += 2) {
                const a0 = (i * 15 - 90) * Math.PI / 180
                const a1 = ((i + 1) * 15 - 90) * Math.PI / 180
                ctx.beginPath()
                ctx.moveTo(r, r)
                ctx.arc(r, r, r, a0, a1, false)
                ctx.closePath()
                ctx.fill()
            }
        }
        NumberAnimation on opacity { id: fadeAnim; running: false }
    }
    QtObject {
        id: wheelFade
        function to(value, ms) {
            fadeAnim.stop()
            fadeAnim.from = wheel.opacity
            fadeAnim.to = value
            fadeAnim.duration = ms
            fadeAnim.start()
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 2 * 0.52 * strobe.radius
        height: width
        radius: width / 2
        color: Theme.colors.bg
        border.width: 1
        border.color: Theme.colors.border
    }
    Canvas {
        id: pointer
        width: 16
        height: 14
        x: strobe.width / 2 - 8
        y: strobe.height / 2 - strobe.radius
        property color fill: model.inTune ? Theme.colors.good : Theme.colors.textDim
        onFillChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = fill
            ctx.beginPath()
            ctx.moveTo(0, 0)
            ctx.lineTo(16, 0)
            ctx.lineTo(8, 14)
            ctx.closePath()
            ctx.fill()
        }
    }
    Text {
        text: "\u266D"
        color: Theme.colors.textDim
        font.pixelSize: 15
        font.bold: true
        x: strobe.width / 2 - 28 - implicitWidth / 2
        y: strobe.height * 0.29 - implicitHeight / 2
    }
    Text {
        text: "\u266F"
        color: Theme.colors.textDim
        font.pixelSize: 15
        font.bold: true
        x: strobe.width / 2 + 16 - implicitWidth / 2
        y: strobe.height * 0.29 - implicitHeight / 2
    }
}
