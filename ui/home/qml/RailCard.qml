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
    implicitHeight: fixedHeight > 0 ? fixedHeight : cardScroll.implicitHeight + 32
    Flickable {
        id: cardScroll
        // On the card itself, 10 into its right padding, where the scroll indicator runs clear of
        // the controls and the card's clipped holder cannot cut it off.
        parent: card
        x: 16
        y: 16
        width: card.width - 32 + 10
        height: card.fixedHeight > 0 ? card.fixedHeight - 32 : body.implicitHeight
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        ScrollIndicator { flickable: cardScroll }
        interactive: contentHeight > height + 1
        HomeSheetBody {
            id: body
            width: cardScroll.width - 10
            home: card.home
            sheet: card.sheet
            dashboard: true
        }
    }
}
