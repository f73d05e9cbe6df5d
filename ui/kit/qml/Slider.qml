// A horizontal track with a thumb, optional ticks, a benchmark marker, snapping points and a
// two-part scale around `unity`. Emits `change` on every handled touch, changed or not, and
// `active` when a touch starts and ends.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Item {
    id: slider
    property real value: 0
    property real min: 0
    property real max: 1
    property var benchmark: undefined
    property var ticks: []
    property var snap: []
    property real snapRadius: 0
    property var fillFrom: undefined
    property var unity: undefined
    property bool disabled: false
    property string accessibilityLabel: ""
    property string tourAnchor: ""
    signal change(real value)
    signal active(bool on)

    objectName: Kit.id("slider", accessibilityLabel)
    Accessible.role: Accessible.Slider
    Accessible.name: accessibilityLabel
    implicitWidth: 200
    implicitHeight: 36
    opacity: disabled ? 0.4 : 1
    Tour.anchor: tourAnchor
    Tour.anchorEnabled: tourAnchor !== ""
    readonly property bool drawMarks: width > 0 && max > min

    SliderModel {
        id: map
        min: slider.min
        max: slider.max
        unity: slider.unity === undefined || slider.unity === null ? NaN : slider.unity
        snap: slider.snap
        snapRadius: slider.snapRadius
    }
    readonly property real thumbX: map.xOf(value, width)

    Rectangle {
        objectName: "view:slider-track"
        x: 0; y: 15; width: parent.width; height: 6; radius: 3
        color: Theme.colors.bg
        border.width: Theme.hairline
        border.color: Theme.colors.border
    }
    Rectangle {
        objectName: "view:slider-fill"
        readonly property real from: slider.fillFrom === undefined || slider.fillFrom === null ? 0 : map.xOf(slider.fillFrom, slider.width)
        x: Math.min(from, slider.thumbX); y: 15; height: 6; radius: 3
        width: Math.abs(slider.thumbX - from)
        color: Theme.colors.primary
    }
    Repeater {
        model: slider.drawMarks ? slider.ticks : []
        Rectangle {
            required property var modelData
            x: map.xOf(modelData, slider.width) - 1; y: 13; width: 2; height: 10; radius: 1
            color: Theme.colors.border
        }
    }
    Rectangle {
        objectName: "view:slider-benchmark"
        visible: slider.drawMarks && slider.benchmark !== undefined && slider.benchmark !== null
        x: visible ? map.xOf(slider.benchmark, slider.width) - 1.5 : 0; y: 10; width: 3; height: 16; radius: 1.5
        color: Theme.colors.accent
    }
    Rectangle {
        objectName: "view:slider-thumb"
        x: map.ratioOf(slider.value) * Math.max(0, slider.width - 22); y: 7; width: 22; height: 22; radius: 11
        color: Theme.colors.primary
        border.width: 2
        border.color: Theme.colors.surface
    }
    MouseArea {
        anchors.fill: parent
        enabled: !slider.disabled
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.PointingHandCursor
        onPressed: (m) => { map.begin(); slider.active(true); slider.change(map.valueAt(m.x, slider.width)) }
        onPositionChanged: (m) => slider.change(map.valueAt(m.x, slider.width))
        onReleased: slider.active(false)
        onCanceled: slider.active(false)
    }
}
