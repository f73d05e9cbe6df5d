import QtQuick
import Tarvello.Engraving

// The developer gallery's page: the file's name and the engraved score under it.
Item {
  id: page
  Text {
    id: header
    x: 16
    y: 8
    height: 24
    text: fileName + "  ·  " + scoreEngraving.barCount + " bars  ·  " + scoreEngraving.systemCount + " systems"
    color: "#55555e"
    font.pixelSize: 14
  }
  EngravedScoreView {
    objectName: "engraving:systems"
    engraving: scoreEngraving
    anchors {
      left: parent.left
      right: parent.right
      top: header.bottom
      bottom: parent.bottom
      leftMargin: 24
      rightMargin: 24
    }
  }
}
