// The interface root. Later screens mount here.
import QtQuick

Rectangle {
    id: root
    objectName: "screen:root"
    property QtObject store: null
    property QtObject layout: null
    color: "#16181d"

    Text {
        objectName: "label:boot-error"
        visible: root.store !== null && root.store.bootError !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        width: parent.width - 96
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: root.store ? root.store.bootError : ""
        color: "#ff8a80"
        font.pixelSize: 15
    }

    Rectangle {
        objectName: "banner:data-warning"
        visible: root.store !== null && root.store.dataWarning !== ""
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: warningText.implicitHeight + 16
        color: "#4a3b12"
        Text {
            id: warningText
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.store ? root.store.dataWarning : ""
            color: "#ffe6a8"
            font.pixelSize: 14
        }
    }

    Text {
        objectName: "label:product-name"
        anchors.centerIn: parent
        text: root.store ? root.store.productName : ""
        color: "#e8e9ec"
        font.pixelSize: 32
        font.weight: Font.DemiBold
    }
}
