// The "Time's Up" notice: each new `trigger` above 0 shows it once with the timer's total; it fades
// in, holds and fades out by itself, and a tap anywhere fades it out at once. A count the notice
// finds when it is built is an old one (the screen was rebuilt by a navigation) and shows nothing. Lay it over the
// whole screen; while shown it is drawn in the overlay layer, above every other view and any sheet
// open at the time.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Item {
    id: toast
    property int trigger: 0
    property int total: 0
    property bool big: false
    readonly property bool withTime: total > 0
    readonly property string timeText: withTime ? Console.clockText(total) : ""
    readonly property var plate: SheetRules.timesUpPlate(big, withTime)
    property bool showing: false
    property int seen: 0
    property bool built: false

    objectName: "view:times-up"
    z: 10000
    visible: showing

    onTriggerChanged: {
        if (!built || trigger === seen) return
        seen = trigger
        if (trigger > 0) show()
    }
    Component.onCompleted: { seen = trigger; built = true }
    function show() {
        fadeOut.stop()
        life.stop()
        card.opacity = 0
        card.scale = 0.94
        showing = true
        life.start()
    }
    function dismiss() {
        if (!showing) return
        life.stop()
        fadeOut.start()
    }

    SequentialAnimation {
        id: life
        ParallelAnimation {
            NumberAnimation { target: card; property: "opacity"; to: 1; duration: 240; easing.type: Easing.OutCubic }
            NumberAnimation { target: card; property: "scale"; to: 1; duration: 280; easing.type: Easing.OutCubic }
        }
        // From 280 ms: the scale starts down at 2360 ms, the fade at 240 + 2400 ms.
        PauseAnimation { duration: 2360 - 280 }
        ParallelAnimation {
            NumberAnimation { target: card; property: "scale"; to: 0.97; duration: 560; easing.type: Easing.InOutQuad }
            SequentialAnimation {
                PauseAnimation { duration: 240 + 2400 - 2360 }
                NumberAnimation { target: card; property: "opacity"; to: 0; duration: 560; easing.type: Easing.InQuad }
            }
        }
        ScriptAction { script: toast.showing = false }
    }
    ParallelAnimation {
        id: fadeOut
        NumberAnimation { target: card; property: "opacity"; to: 0; duration: 260 }
        NumberAnimation { target: card; property: "scale"; to: 0.97; duration: 260 }
        onFinished: toast.showing = false
    }
    Portal {
        shown: toast.showing
        fade: false
        MouseArea {
            objectName: "tap:times-up"
            anchors.fill: parent
            enabled: toast.showing
            onPressed: toast.dismiss()
        }
        Item {
            id: card
            anchors.centerIn: parent
            width: toast.plate.width
            height: toast.plate.height
            opacity: 0
            Accessible.role: Accessible.AlertMessage
            Accessible.name: toast.withTime ? "Time's Up \u00b7 " + toast.timeText : "Time's Up"
            Rectangle {
                anchors.fill: parent
                radius: toast.plate.radius
                color: Qt.rgba(10 / 255, 10 / 255, 12 / 255, 0.88)
            }
            GlassShape {
                path: Kit.stadiumPath(toast.plate.width, toast.plate.height, toast.plate.radius)
                shapeWidth: toast.plate.width
                shapeHeight: toast.plate.height
            }
            Column {
                y: toast.plate.above
                width: parent.width
                GlassSurface {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: toast.plate.tile; height: toast.plate.tile
                    surface: "glassArmed"
                    radius: toast.plate.tile / 2
                    Icon { anchors.centerIn: parent; name: "timer"; size: toast.plate.icon; color: Theme.colors.primary }
                }
                Item { width: 1; height: toast.plate.beforeTitle }
                Text {
                    width: parent.width
                    height: Math.round(1.2 * toast.plate.title)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "Time's Up"
                    color: Theme.colors.text
                    font.pixelSize: toast.plate.title
                    font.weight: Font.DemiBold
                }
                Item { visible: toast.withTime; width: 1; height: toast.plate.beforeTime }
                Text {
                    visible: toast.withTime
                    width: parent.width
                    height: Math.round(1.2 * toast.plate.time)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: toast.timeText
                    color: Theme.colors.text
                    font.family: Theme.font.tnum
                    font.pixelSize: toast.plate.time
                    font.weight: Font.Light
                }
            }
        }
    }
}
