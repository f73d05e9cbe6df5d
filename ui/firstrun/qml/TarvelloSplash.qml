// The splash: on the first start a handwritten quotation written line by line that dissolves into the
// wordmark; afterwards the wordmark and its flourish alone. Its run (SplashRun) keeps the clock, the
// give-ups and the single `done`; this file only draws what the clock says.
import QtQuick
import QtQuick.Shapes
import Tarvello.Kit
import Tarvello.Firstrun

Rectangle {
    id: splash
    objectName: "screen:splash"
    property bool shortForm: false
    // The host's product name, set as the wordmark.
    property string productName: ""
    signal done()
    color: Theme.colors.bg
    opacity: run.opacity

    readonly property real t: run.clockMs
    readonly property real scaleFactor: run.scaleFor(width, height)
    readonly property real textSize: 27 * scaleFactor
    readonly property real markSize: 46 * scaleFactor
    readonly property color ink: Theme.colors.text
    readonly property real margin: Math.max(24, width * 0.06)
    // Shrinks everything when the widest line would not fit the window less its margins.
    property real fit: 1
    // Where each key word stood when measured, in the splash's coordinates.
    property var keyFrom: [Qt.point(0, 0), Qt.point(0, 0)]
    property var keySize: [Qt.size(0, 0), Qt.size(0, 0)]

    SplashRun {
        id: run
        objectName: "run:splash"
        onDone: splash.done()
    }
    Component.onCompleted: run.start(shortForm)
    onWidthChanged: run.windowResized()
    onHeightChanged: run.windowResized()

    // Once the faces are settled every box is known from the text layout: record what the flight needs.
    function measure() {
        if (run.phase !== "measure") return
        if (!splash.shortForm) {
            let widest = 0
            for (let i = 0; i < lines.count; ++i) widest = Math.max(widest, lines.itemAt(i).naturalWidth)
            splash.fit = widest > 0 ? Math.min(1, (splash.width - 2 * splash.margin) / widest) : 1
            const from = [], size = []
            for (let i = 0; i < lines.count; ++i) {
                const line = lines.itemAt(i)
                for (let k = 0; k < line.keyItems.length; ++k) {
                    const item = line.keyItems[k]
                    from[item.keyIndex] = item.mapToItem(splash, 0, 0)
                    size[item.keyIndex] = Qt.size(item.width * splash.fit, item.height * splash.fit)
                }
            }
            splash.keyFrom = from
            splash.keySize = size
        }
        run.setMeasured(run.measureRound)
    }
    Connections {
        target: run
        function onMeasureRoundChanged() { Qt.callLater(splash.measure) }
        function onPhaseChanged() { if (run.phase === "measure") Qt.callLater(splash.measure) }
    }

    FrameAnimation {
        running: run.phase !== "idle" && run.phase !== "finished"
        onTriggered: run.tick()
    }

    MouseArea {
        anchors.fill: parent
        onPressed: run.tap()
    }

    // The quotation, centred, each line tilted and shifted a little as a hand would.
    Item {
        id: sentence
        objectName: "view:splash-sentence"
        visible: !splash.shortForm && run.phase !== "wait"
        anchors.centerIn: parent
        width: parent.width
        height: column.height
        scale: splash.fit
        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: splash.textSize * 0.35
            Repeater {
                id: lines
                model: run.sentence
                delegate: Item {
                    id: lineItem
                    required property var modelData
                    required property int index
                    readonly property real naturalWidth: row.implicitWidth
                    property var keyItems: []
                    width: row.implicitWidth
                    height: row.implicitHeight
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    rotation: run.tilt(index)
                    transform: Translate { x: run.shift(lineItem.index) * splash.textSize }
                    // Ordinary words before this line, so evaporation follows the reading order.
                    readonly property int inkBefore: {
                        let n = 0
                        const all = run.sentence
                        for (let i = 0; i < index; ++i)
                            for (let j = 0; j < all[i].length; ++j) if (all[i][j].kind === "ink") ++n
                        return n
                    }
                    readonly property real revealed: run.reveal(index, splash.t)

                    Item {
                        id: clipper
                        width: lineItem.width * lineItem.revealed
                        height: lineItem.height + splash.textSize
                        y: -splash.textSize / 2
                        clip: true
                        Row {
                            id: row
                            y: splash.textSize / 2
                            Repeater {
                                model: lineItem.modelData
                                delegate: Text {
                                    id: piece
                                    required property var modelData
                                    required property int index
                                    readonly property string kind: modelData.kind
                                    readonly property bool isKey: modelData.kind === "key"
                                    readonly property int keyIndex: modelData.keyIndex
                                    readonly property int inkIndex: {
                                        let n = lineItem.inkBefore
                                        for (let j = 0; j < index; ++j) if (lineItem.modelData[j].kind === "ink") ++n
                                        return n
                                    }
                                    readonly property real endFraction: lineItem.width > 0 ? (x + width) / lineItem.width : 1
                                    readonly property real evaporated: modelData.kind === "ink" ? run.evaporation(inkIndex, splash.t) : 0
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    font.family: run.handFamily
                                    font.pixelSize: splash.textSize
                                    color: isKey ? Theme.colors.accent : splash.ink
                                    // A key word prints as the pen passes it, then leaves for the wordmark.
                                    opacity: isKey ? run.keyPrint(lineItem.index, endFraction, splash.t) * (run.conversion(splash.t) > 0 ? 0 : 1)
                                                   : 1 - evaporated
                                    transform: [
                                        Scale { origin.x: piece.width / 2; origin.y: piece.height / 2; xScale: 1 + 0.05 * piece.evaporated; yScale: xScale },
                                        Translate { y: -14 * splash.scaleFactor * piece.evaporated }
                                    ]
                                    Component.onCompleted: if (isKey) lineItem.keyItems = lineItem.keyItems.concat([piece])
                                }
                            }
                        }
                    }
                    // The pen: a glowing dot that dims over a key word's slot.
                    Item {
                        readonly property real px: lineItem.width * lineItem.revealed
                        readonly property bool overKey: {
                            for (let k = 0; k < lineItem.keyItems.length; ++k) {
                                const it = lineItem.keyItems[k]
                                if (px >= it.x && px <= it.x + it.width) return true
                            }
                            return false
                        }
                        x: px
                        y: lineItem.height * 0.72
                        opacity: run.pen(lineItem.index, splash.t) * (overKey ? 0.35 : 1)
                        visible: opacity > 0
                        Rectangle { anchors.centerIn: parent; width: splash.textSize * 0.9; height: width; radius: width / 2; color: Theme.colors.accent; opacity: 0.12 }
                        Rectangle { anchors.centerIn: parent; width: splash.textSize * 0.45; height: width; radius: width / 2; color: Theme.colors.accent; opacity: 0.3 }
                        Rectangle { anchors.centerIn: parent; width: splash.textSize * 0.16; height: width; radius: width / 2; color: "#FFF3DC" }
                    }
                }
            }
        }
    }

    // The wordmark, its bloom and its underline flourish.
    Item {
        id: mark
        anchors.centerIn: parent
        width: wordmark.width
        height: wordmark.height
        readonly property real shown: splash.shortForm ? run.shortWordmark(splash.t) : run.conversion(splash.t)
        visible: run.phase !== "wait" && run.phase !== "measure"

        // A round glow squeezed flat, so it fades to nothing at every edge.
        Shape {
            id: bloom
            anchors.centerIn: parent
            width: mark.width * 1.9
            height: width
            opacity: 0.6 * mark.shown
            transform: Scale { origin.x: bloom.width / 2; origin.y: bloom.height / 2; yScale: 0.42 }
            ShapePath {
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: bloom.width / 2; centerY: bloom.height / 2
                    centerRadius: bloom.width / 2
                    focalX: centerX; focalY: centerY
                    GradientStop { position: 0; color: Qt.rgba(0.886, 0.639, 0.235, 0.42) }
                    GradientStop { position: 0.55; color: Qt.rgba(0.886, 0.639, 0.235, 0.12) }
                    GradientStop { position: 1; color: Qt.rgba(0.886, 0.639, 0.235, 0) }
                }
                PathAngleArc { centerX: bloom.width / 2; centerY: bloom.height / 2; radiusX: bloom.width / 2; radiusY: bloom.height / 2; startAngle: 0; sweepAngle: 360 }
            }
        }
        Row {
            id: wordmark
            objectName: "label:product-name"
            readonly property string text: splash.productName
            opacity: mark.shown
            scale: splash.shortForm ? 1.05 - 0.05 * mark.shown : 1
            Repeater {
                model: run.wordmarkOf(splash.productName)
                delegate: Text {
                    required property var modelData
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.family: run.wordmarkFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: splash.markSize
                    color: modelData.accent ? Theme.colors.accent : Theme.colors.text
                }
            }
        }
        Item {
            id: flourishClip
            anchors.top: wordmark.bottom
            anchors.left: wordmark.left
            width: wordmark.width * run.flourish(splash.t)
            height: splash.markSize * 0.4
            clip: true
            Shape {
                width: wordmark.width
                height: parent.height
                ShapePath {
                    strokeColor: Theme.colors.accent
                    strokeWidth: Math.max(2, splash.markSize * 0.06)
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    startX: wordmark.width * 0.04; startY: flourishClip.height * 0.55
                    PathCubic {
                        x: wordmark.width * 0.98; y: flourishClip.height * 0.25
                        control1X: wordmark.width * 0.35; control1Y: flourishClip.height * 0.95
                        control2X: wordmark.width * 0.7; control2Y: flourishClip.height * 0.05
                    }
                }
            }
        }
    }

    // The key words in flight: from their place in the quotation to the wordmark, turning level and
    // taking the wordmark's colour as they go.
    Repeater {
        model: splash.shortForm ? 0 : 2
        delegate: Text {
            required property int index
            readonly property real c: run.conversion(splash.t)
            readonly property var from: splash.keyFrom[index] || Qt.point(0, 0)
            readonly property var size: splash.keySize[index] || Qt.size(0, 0)
            visible: c > 0 && c < 1
            text: {
                const all = run.sentence
                for (let i = 0; i < all.length; ++i)
                    for (let j = 0; j < all[i].length; ++j) if (all[i][j].keyIndex === index) return all[i][j].text
                return ""
            }
            textFormat: Text.PlainText
            font.family: run.handFamily
            font.pixelSize: splash.textSize * splash.fit
            color: Qt.tint(Theme.colors.accent, Qt.rgba(1, 1, 1, 0.25 * (1 - c)))
            opacity: 1 - c * c
            x: from.x + (mark.x + (mark.width - width) / 2 - from.x) * c
            y: from.y + (mark.y + (mark.height - height) / 2 - from.y) * c
            rotation: run.tilt(index + 1) * (1 - c)
            scale: 1 + (splash.markSize / Math.max(1, splash.textSize * splash.fit) - 1) * c * 0.6
        }
    }
}
