// The settings panel of a sheet id, in a sheet, a card or a rail column: the metronome's own sheet
// body on the home screen's stores, its requests answered by the home screen.
import QtQuick
import Tarvello.Metronome

Item {
    id: body
    property QtObject home: null
    property string sheet: ""
    property bool dashboard: false
    implicitHeight: panel.implicitHeight
    MetronomeSheetBody {
        id: panel
        width: parent.width
        which: body.sheet
        dash: body.dashboard
        desktop: body.home ? body.home.desktopMode : false
        landscape: body.home ? body.home.layoutName === "landscape" : false
        transport: body.home ? body.home.transport : null
        timer: body.home ? body.home.timer : null
        navigator: body.home && body.home.app ? body.home.app.navigator : null
        onOpenConfig: (which) => { if (body.home) body.home.showSheet(which) }
        onEditTempo: if (body.home) body.home.editTempo()
        onClose: if (body.home) body.home.closeSheet()
        onAccelPad: (field) => { if (body.home) body.home.accelField = field }
    }
}
