// The swing figures: "even" (two eighths), "dotted" (a dotted eighth and a sixteenth), otherwise
// the triplet (a quarter and an eighth under a bracket).
import QtQuick
import Tarvello.Kit

Beamed {
    property string variant: "triplet"
    swing: variant === "even" || variant === "dotted" ? variant : "triplet"
    size: 26
    color: Theme.colors.text
    Accessible.ignored: true
}
