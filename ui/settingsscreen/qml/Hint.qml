// A grey line under the rows it explains.
import QtQuick
import Tarvello.Kit

Text {
    property bool warning: false
    width: parent ? parent.width : 300
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
    color: warning ? Theme.colors.bad : Theme.colors.textDim
    font.pixelSize: Theme.font.size.xs + 1
}
