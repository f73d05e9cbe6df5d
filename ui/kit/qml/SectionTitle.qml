import QtQuick
import Tarvello.Kit

Text {
    topPadding: 8
    color: Theme.colors.textDim
    font.pixelSize: Theme.font.size.xs
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 1
}
