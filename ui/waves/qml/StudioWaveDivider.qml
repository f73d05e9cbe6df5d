// The grip under the studio's waveform: dragging it resizes the waveform live and commits the
// height on release; a double press returns to the default height.
import QtQuick
import Tarvello.Kit
import Tarvello.Waves

Item {
    id: divider
    property real waveHeight: 0
    property real min: 56
    property real max: 400
    signal drag(real height)
    signal commit(real height)
    signal reset()

    objectName: "playalong-wave-divider"
    implicitWidth: 200
    height: Timeline.dividerH
    Accessible.role: Accessible.Slider
    Accessible.name: Strings.t("studio.waveDivider", "Resize the waveform")

    WaveDivider {
        id: model
        onDrag: (h) => divider.drag(h)
        onCommit: (h) => divider.commit(h)
        onReset: divider.reset()
    }
    Rectangle {
        anchors.centerIn: parent
        width: 36
        height: 4
        radius: 2
        color: area.pressed ? Theme.colors.text : Theme.colors.textDim
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.topMargin: -6
        anchors.bottomMargin: -6
        cursorShape: Qt.SizeVerCursor
        preventStealing: true
        property real pressY: 0
        onPressed: (mouse) => {
            pressY = mapToItem(null, mouse.x, mouse.y).y
            model.press(divider.waveHeight)
        }
        onPositionChanged: (mouse) => model.move(mapToItem(null, mouse.x, mouse.y).y - pressY, divider.min, divider.max)
        onReleased: model.release()
        onCanceled: model.release()
    }
}
