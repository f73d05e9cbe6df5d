import QtQuick
import Tarvello.Kit

Rectangle {
    width: parent ? parent.width : 300
    height: Theme.hairline
    color: Theme.hairGlassSoft
}
