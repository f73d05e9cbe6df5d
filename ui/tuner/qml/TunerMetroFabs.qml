// The header's tuner and metronome buttons, shown outside the desktop layout.
import QtQuick
import Tarvello.Kit

Row {
    id: fabs
    objectName: "view:tuner-metro-fabs"
    property QtObject app: null
    readonly property int tunerMetroH: 34
    spacing: 8
    height: tunerMetroH

    Tappable {
        accessibilityLabel: "Tuner"
        round: true
        size: fabs.tunerMetroH
        onPress: if (fabs.app) fabs.app.navigator.navigate("Tuner")
        Rectangle {
            width: fabs.tunerMetroH
            height: fabs.tunerMetroH
            radius: width / 2
            color: Theme.colors.surfaceAlt
            border.width: Theme.hairline
            border.color: Theme.colors.border
            Icon { anchors.centerIn: parent; name: "tune"; size: 18; color: Theme.colors.text }
        }
    }
    MetronomeFab { app: fabs.app }
}
