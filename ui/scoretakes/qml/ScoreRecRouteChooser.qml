// How the player listens, asked because the output does not say whether it is wired: "Speaker"
// (the take holds the score's sound too) or "Wired headphones" (the take is laid under the score).
// In a narrow window the choice goes under its label.
import QtQuick
import Tarvello.Kit

Flow {
    id: chooser
    property QtObject rec: null
    objectName: "view:score-rec-route"
    visible: rec !== null && rec.askRoute && !rec.active
    spacing: 8
    Text {
        height: choice.height
        verticalAlignment: Text.AlignVCenter
        text: "Listening on"
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.xs
    }
    Segmented {
        id: choice
        // Each half holds "Wired headphones" in bold.
        width: Math.min(340, chooser.width > 0 ? chooser.width : 340)
        accent: true
        options: [{ label: "Speaker", value: "speaker" }, { label: "Wired headphones", value: "wired" }]
        value: chooser.rec ? chooser.rec.recMode : "speaker"
        onChange: (v) => chooser.rec.recMode = v
    }
}
