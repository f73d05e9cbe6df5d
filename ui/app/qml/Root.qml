// The interface root. Later screens mount here.
import QtQuick

Rectangle {
    id: root
    objectName: "screen:root"
    property QtObject store: null
    color: "#16181d"

    Text {
        objectName: "label:product-name"
        anchors.centerIn: parent
        text: root.store ? root.store.productName : ""
        color: "#e8e9ec"
        font.pixelSize: 32
        font.weight: Font.DemiBold
    }
}
