// The design tokens every screen reads: palette, scales, text and glass styles. Sizes are
// device-independent pixels.
pragma Singleton
import QtQuick

QtObject {
    readonly property QtObject colors: QtObject {
        readonly property color bg: "#0A0A0C"
        readonly property color surface: "#101013"
        readonly property color surfaceAlt: "#17171C"
        readonly property color text: "#F2F2F4"
        readonly property color textDim: "#82828C"
        readonly property color primary: "#E2A33C"
        readonly property color primaryDim: "#8A6526"
        readonly property color accent: "#E2A33C"
        readonly property color good: "#4ADE80"
        readonly property color bad: "#F4554A"
        readonly property color border: "#232329"
        readonly property color textOnAccent: "#0A0A0C"
    }
    readonly property color hairGlass: Qt.rgba(1, 1, 1, 0.10)
    readonly property color hairGlassSoft: Qt.rgba(1, 1, 1, 0.06)
    readonly property real uiScale: 1

    function scaled(size) { return Math.round(size * uiScale * 2) / 2 }
    function spacing(n) { return scaled(8 * n) }

    readonly property QtObject radius: QtObject {
        readonly property real sm: 4
        readonly property real md: 8
        readonly property real lg: 12
        readonly property real xl: 18
        readonly property real pill: 999
    }
    readonly property QtObject font: QtObject {
        // Numbers that change in place: a family whose digits all advance alike by default, since
        // Qt 6.4 cannot ask a font for its tabular figures.
        readonly property string tnum: "DejaVu Sans"
        readonly property QtObject size: QtObject {
            readonly property real xs: 12
            readonly property real sm: 14
            readonly property real md: 16
            readonly property real lg: 20
            readonly property real xl: 28
            readonly property real xxl: 44
            readonly property real hero: 64
            readonly property real display: 72
        }
        readonly property QtObject weight: QtObject {
            readonly property int light: Font.Light
            readonly property int regular: Font.Normal
            readonly property int medium: Font.Medium
            readonly property int semibold: Font.DemiBold
            readonly property int bold: Font.Bold
        }
    }
    readonly property QtObject iconSize: QtObject {
        readonly property real sm: 16
        readonly property real md: 20
        readonly property real lg: 24
        readonly property real xl: 28
    }
    readonly property real hairline: 1
}
