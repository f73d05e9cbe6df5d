// The archived songs: restore one, or delete it with a long press.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal

AdaptiveSheet {
    id: sheet
    property QtObject app: null
    property bool desktop: true
    title: Strings.t("journal.archiveTitle", "Archive")
    maxHeightPct: 72
    desktopWidth: 420

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }

    ArchivedSongs { id: archived }

    Text {
        visible: !archived.value || archived.value.length === 0
        text: sheet.t("journal.archiveEmpty", "Nothing archived")
        color: Theme.colors.textDim
        font.pixelSize: Theme.font.size.md
    }
    Repeater {
        model: archived.value || []
        delegate: Item {
            id: row
            required property var modelData
            width: parent ? parent.width : 300
            height: 52
            PressArea {
                onHeld: sheet.app.alerts.alertFromQml(sheet.t("journal.deletePiece", "Delete piece"),
                    sheet.t("journal.deletePieceConfirm", "Delete \"{{title}}\"? Reversible from the database.", { title: row.modelData.title }), [
                        { text: sheet.t("common.cancel", "Cancel"), style: "cancel" },
                        { text: sheet.t("common.delete", "Delete"), style: "destructive", onPress: () => sheet.app.journal.deleteSong(row.modelData.id) }])
            }
            Column {
                anchors.left: parent.left
                anchors.right: restore.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                Text { width: parent.width; elide: Text.ElideRight; text: row.modelData.title || ""; color: Theme.colors.text; font.pixelSize: Kit.metrics.listTitleSize; font.weight: Font.DemiBold }
                Text { visible: !!row.modelData.composer; text: row.modelData.composer || ""; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
            }
            Chip {
                id: restore
                objectName: Kit.id("tap", "restore-" + (row.modelData.title || ""))
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                label: sheet.t("journal.restore", "Restore")
                onPress: sheet.app.journal.restoreSong(row.modelData.id)
            }
        }
    }
}
