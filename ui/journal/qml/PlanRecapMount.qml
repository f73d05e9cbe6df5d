// The plan recap sheet while the plan run holds a recap; closing it clears the recap.
import QtQuick
import Tarvello.Journal

Loader {
    id: mount
    property QtObject app: null
    readonly property QtObject planRun: app ? app.planRun || null : null
    active: planRun !== null && planRun.recap !== null && planRun.recap !== undefined
    sourceComponent: PlanRecapSheet {
        app: mount.app
        recap: mount.planRun.recap
        onClose: mount.planRun.clearRecap()
    }
}
