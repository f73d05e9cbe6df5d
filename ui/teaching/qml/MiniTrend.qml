// A small trend of one numeric lesson field: the change since the first value, a line through the
// values and the first and last day under it.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Column {
    id: trend
    property string label: ""
    property var points: []      // [{x: ms, y: number}]
    property string unit: ""
    property real chartHeight: 76
    readonly property var sorted: points.slice().sort((a, b) => a.x - b.x)
    readonly property bool charted: sorted.length >= 2
    readonly property real change: charted ? sorted[sorted.length - 1].y - sorted[0].y : 0
    readonly property var months: ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]
    function dayText(ms) { const d = new Date(ms); return d.getDate() + " " + months[d.getMonth()] }
    spacing: 6

    Item {
        width: trend.width
        height: 20
        Text { text: trend.label; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; font.weight: Font.DemiBold; font.capitalization: Font.AllUppercase }
        Text {
            objectName: "label:trend-change"
            visible: trend.charted
            anchors.right: parent.right
            text: (trend.change > 0 ? "+" : "") + trend.change + (trend.unit !== "" ? " " + trend.unit : "")
            color: trend.change >= 0 ? Theme.colors.accent : Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            font.weight: Font.DemiBold
        }
    }
    Text {
        visible: !trend.charted
        width: trend.width
        wrapMode: Text.WordWrap
        text: trend.sorted.length === 0 ? "No values yet."
              : "First value: " + trend.sorted[0].y + (trend.unit !== "" ? " " + trend.unit : "") + " \u2014 one more lesson and this becomes a trend."
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.sm
    }
    Canvas {
        id: canvas
        visible: trend.charted
        width: trend.width
        height: trend.chartHeight
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const p = trend.sorted
            if (p.length < 2) return
            const xs = p.map((q) => q.x), ys = p.map((q) => q.y)
            const minX = Math.min(...xs), minY = Math.min(...ys)
            const spanX = Math.max(1, Math.max(...xs) - minX), spanY = Math.max(1, Math.max(...ys) - minY)
            const at = (q) => [8 + (q.x - minX) / spanX * (width - 16), height - 8 - (q.y - minY) / spanY * (height - 16)]
            ctx.strokeStyle = Theme.colors.accent
            ctx.lineWidth = 2
            ctx.lineJoin = "round"
            ctx.lineCap = "round"
            ctx.beginPath()
            p.forEach((q, i) => { const c = at(q); if (i === 0) ctx.moveTo(c[0], c[1]); else ctx.lineTo(c[0], c[1]) })
            ctx.stroke()
            const last = at(p[p.length - 1])
            ctx.fillStyle = Theme.colors.accent
            ctx.beginPath()
            ctx.arc(last[0], last[1], 3.5, 0, 2 * Math.PI)
            ctx.fill()
        }
        onWidthChanged: requestPaint()
        Connections { target: trend; function onSortedChanged() { canvas.requestPaint() } }
    }
    Item {
        visible: trend.charted
        width: trend.width
        height: 16
        Text { text: trend.charted ? trend.dayText(trend.sorted[0].x) + " \u00B7 " + trend.sorted[0].y : ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs }
        Text {
            anchors.right: parent.right
            text: trend.charted ? trend.dayText(trend.sorted[trend.sorted.length - 1].x) + " \u00B7 " + trend.sorted[trend.sorted.length - 1].y : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
}
