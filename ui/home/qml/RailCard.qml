// A rail card: the settings panel of one sheet id in its dashboard form, scrolling inside the card.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Metronome

GlassCard {
    id: card
    property QtObject home: null
    property string sheet: ""
    width: 250
    Tour.anchor: ({ subdivision: "pillSub", accelerator: "pillAccel", timer: "pillTimer" })[sheet] || ""
    Tour.anchorEnabled: sheet !== "drums"
    Flickable {
        width: card.width - 32
        height: card.fixedHeight > 0 ? card.fixedHeight - 32 : body.implicitHeight
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        interactive: contentHeight > height + 1
        HomeSheetBody {
            id: body
            width: parent.width
            home: card.home
            sheet: card.sheet
            dashboard: true
        }
    }
}
