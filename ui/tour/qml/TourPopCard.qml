// A popped glass card centred on a veil that takes every touch outside it: the tour's offer,
// farewell and end cards. `leave` fades it out and then runs what was chosen, once.
import QtQuick
import Tarvello.Kit

Item {
    id: pop
    property real popWidth: 334
    property real radius: 26
    default property alias content: column.data
    property bool leaving: false
    signal cardTapped()
    anchors.fill: parent
    opacity: 0

    Component.onCompleted: fadeIn.start()
    NumberAnimation { id: fadeIn; target: pop; property: "opacity"; to: 1; duration: 210; easing.type: Easing.OutQuad }
    SequentialAnimation {
        id: fadeOut
        property var then: null
        NumberAnimation { target: pop; property: "opacity"; to: 0; duration: 150; easing.type: Easing.InQuad }
        ScriptAction { script: if (fadeOut.then) fadeOut.then() }
    }
    function leave(then) {
        if (leaving) return
        leaving = true
        fadeIn.stop()
        fadeOut.then = then
        fadeOut.start()
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(3 / 255, 3 / 255, 6 / 255, 0.78)
        MouseArea { anchors.fill: parent }
    }
    Item {
        id: card
        objectName: "view:tour-card"
        width: Math.min(pop.popWidth, pop.width - Theme.spacing(4))
        height: column.implicitHeight + 28 + 22
        anchors.centerIn: parent
        // Drop shadow, the translucent body with its faint top-down light, and the sheen on top.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -10
            anchors.topMargin: 2
            radius: pop.radius + 10
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        Rectangle {
            anchors.fill: parent
            radius: pop.radius
            color: Qt.rgba(30 / 255, 30 / 255, 37 / 255, 0.96)
            border.color: Qt.rgba(1, 1, 1, 0.10)
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(44 / 255, 44 / 255, 52 / 255, 0.97) }
                GradientStop { position: 1; color: Qt.rgba(26 / 255, 26 / 255, 32 / 255, 0.97) }
            }
        }
        Rectangle {
            x: parent.width * 0.08
            width: parent.width * 0.84
            height: parent.height * 0.46
            y: 1
            radius: pop.radius
            opacity: 0.05
            gradient: Gradient {
                GradientStop { position: 0; color: "white" }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        MouseArea { anchors.fill: parent; onClicked: pop.cardTapped() }
        Column {
            id: column
            x: 24
            y: 28
            width: parent.width - 48
            spacing: Theme.spacing(1.5)
        }
    }
}
