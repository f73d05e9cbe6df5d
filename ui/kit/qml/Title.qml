import QtQuick
import Tarvello.Kit

Text {
    color: Theme.colors.text
    font.pixelSize: Kit.metrics.titleSize
    font.weight: Font.DemiBold
}
