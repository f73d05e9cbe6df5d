// The "TAP" glass pill: each press is a tap of the home's tap tempo.
import QtQuick
import Tarvello.Kit
import Tarvello.Metronome

Tappable {
    id: pill
    property QtObject home: null
    testId: "tap:tap-tempo"
    accessibilityLabel: "Tap tempo"
    hitSlop: 0
    width: 66; height: 28
    onPress: home.entry.tap()
    GlassPill {
        width: pill.width; height: pill.height
        Text {
            text: "TAP"
            color: Theme.colors.textDim
            font.pixelSize: Math.max(10, 0.4 * pill.height)
            font.weight: Font.DemiBold
            font.letterSpacing: 2
        }
    }
}
