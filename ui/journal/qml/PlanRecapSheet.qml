// What a finished plan run logged: one row a session, the run's blocks and time, and one line for the
// diary of the first song practised. A run that logged nothing closes it at once.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal
import Tarvello.Tour

Item {
    id: sheet
    property QtObject app: null
    property var recap: null
    signal close()

    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool tourOn: tour !== null && tour.phase !== "idle"
    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }

    PlanRecapModel { id: model; planId: sheet.recap ? sheet.recap.planId : ""; startedAt: sheet.recap ? sheet.recap.startedAt : 0 }
    readonly property var page: model.value
    readonly property bool shown: !!page && page.sessions.length > 0
    property bool seen: false
    onPageChanged: {
        if (!page) return
        if (page.sessions.length > 0) seen = true
        else if (!seen) sheet.close()
    }
    onShownChanged: if (tourOn) tour.setSignal("planRecap", shown)
    Component.onDestruction: if (tourOn) tour.setSignal("planRecap", false)
    property string note: ""

    function saveAndClose() {
        const first = page ? page.firstSong : null
        if (first && app && app.planner) app.planner.saveRecapNote(first.pieceId, first.sectionId || "", note)
        sheet.close()
    }

    AdaptiveSheet {
        objectName: "sheet:plan-recap"
        visible: sheet.shown
        title: sheet.t("plan.recapTitle", "Session complete")
        maxHeightPct: 88
        desktopWidth: 420
        avoidKeyboard: true
        onClose: sheet.close()

        Text {
            objectName: "label:plan-recap-meta"
            width: parent ? parent.width : 360
            wrapMode: Text.Wrap
            text: sheet.t("plan.recapMeta", "{{plan}} \u00b7 {{done}} of {{total}} blocks \u00b7 {{span}}", {
                plan: sheet.recap ? sheet.recap.planName : "", done: sheet.recap ? sheet.recap.blocksDone : 0,
                total: sheet.recap ? sheet.recap.blocksTotal : 0, span: PlanRules.fmtSpan(sheet.page ? sheet.page.totalSec : 0) })
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        Repeater {
            model: sheet.page ? sheet.page.sessions : []
            delegate: Item {
                required property var modelData
                width: parent ? parent.width : 360
                height: 54
                Column {
                    anchors { left: parent.left; right: tempo.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    Text { width: parent.width; text: modelData.title; elide: Text.ElideRight; color: modelData.free ? Theme.colors.textDim : Theme.colors.text; font.pixelSize: Theme.font.size.md; font.weight: Font.DemiBold }
                    Text { width: parent.width; text: modelData.line; elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                }
                Text {
                    id: tempo
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: modelData.bpm !== null && modelData.bpm !== undefined
                    text: visible ? "\u2669 " + modelData.bpm : ""
                    color: Theme.colors.primary
                    font.pixelSize: Theme.font.size.md
                }
            }
        }
        Input {
            id: noteInput
            visible: !!sheet.page && !!sheet.page.firstSong
            width: parent ? parent.width : 360
            multiline: true
            placeholder: sheet.t("plan.recapNotePlaceholder", "One line about tonight")
            onChangeText: (text) => { sheet.note = text.length > 240 ? text.slice(0, 240) : text; if (text.length > 240) value = sheet.note }
        }
        PrimaryButton {
            objectName: "tap:recap-save"
            width: parent ? parent.width : 360
            filled: true
            label: sheet.t("plan.recapSave", "Save to journal")
            tourAnchor: "recapSave"
            onPress: sheet.saveAndClose()
        }
        PrimaryButton {
            objectName: "tap:recap-not-now"
            width: parent ? parent.width : 360
            label: sheet.t("plan.recapNotNow", "Not now")
            onPress: sheet.close()
        }
    }
}
