// Stands in for the first-run onboarding, which is not built yet: one welcome page whose Next
// records that onboarding is done and opens the app.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: page
    objectName: "screen:onboarding"
    property string productName: "Tarvello"
    signal done()
    color: Theme.colors.bg

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(6), 480)
        spacing: Theme.spacing(2)
        Text {
            objectName: "label:product-name"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.productName
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.xl
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Welcome. The guided first-run introduction is not built yet; Next takes you straight to the app."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        Rectangle {
            objectName: "btn:next"
            anchors.horizontalCenter: parent.horizontalCenter
            width: nextLabel.implicitWidth + Theme.spacing(4)
            height: nextLabel.implicitHeight + Theme.spacing(1.5)
            radius: Theme.radius.md
            color: Theme.colors.primary
            opacity: nextArea.pressed ? 0.7 : 1
            Text {
                id: nextLabel
                anchors.centerIn: parent
                text: "Next"
                color: Theme.colors.textOnAccent
                font.pixelSize: Theme.font.size.md
                font.weight: Font.DemiBold
            }
            MouseArea { id: nextArea; anchors.fill: parent; onClicked: page.done() }
            function clicked() { page.done() }
        }
    }
}
