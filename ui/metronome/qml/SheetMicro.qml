// The sheet's small upper-case caption.
import QtQuick
import Tarvello.Kit

Text {
    color: Theme.colors.textDim
    font.pixelSize: 12
    font.weight: Font.DemiBold
    font.letterSpacing: 1.5
    font.capitalization: Font.AllUppercase
    elide: Text.ElideRight
}
