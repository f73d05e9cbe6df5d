// One block of the running plan: done before the current one, the current one highlighted with its
// note, progress and time left, "next" after it, the rest dimmed with their minutes.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

Item {
    id: row
    required property var modelData
    required property int index
    property Item owner: null
    readonly property QtObject run: owner ? owner.planRun : null
    readonly property int current: run ? run.index : 0
    readonly property bool isSkipped: run ? run.skipped.indexOf(index) >= 0 : false
    readonly property bool isDone: index < current && !isSkipped
    readonly property var figures: run ? run.figures : ({})
    readonly property bool isCurrent: index === current
    readonly property bool isNext: index === current + 1
    readonly property var shown: owner ? owner.presentation(modelData) : ({ title: "", subtitle: "", icon: "" })
    readonly property bool hasNote: modelData.note !== undefined && modelData.note !== null && String(modelData.note).trim() !== ""
    implicitHeight: isCurrent ? currentBody.implicitHeight + 28 : 56
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        visible: row.isCurrent
        color: Qt.rgba(0.886, 0.639, 0.235, 0.08)
        radius: Theme.radius.lg
    }
    Icon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: row.isDone ? "check" : row.shown.icon
        size: 20
        color: row.isDone ? Theme.colors.good : row.isCurrent ? Theme.colors.primary : Theme.colors.textDim
    }
    Column {
        id: currentBody
        anchors { left: icon.right; leftMargin: 12; right: right.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
        spacing: 3
        Text {
            width: parent.width
            text: row.shown.title
            elide: Text.ElideRight
            color: row.isCurrent || row.isDone ? Theme.colors.text : Theme.colors.textDim
            font.strikeout: row.isSkipped
            font.pixelSize: Theme.font.size.md
            font.weight: row.isCurrent ? Font.Bold : Font.DemiBold
        }
        Text {
            width: parent.width
            text: row.shown.subtitle + (row.isDone ? " \u00b7 " + row.owner.t("plan.blockDoneShort", "done")
                                       : row.isNext ? " \u00b7 " + row.owner.t("plan.blockNextShort", "next") : "")
            elide: Text.ElideRight
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Text {
            visible: row.isCurrent && row.hasNote
            width: parent.width
            wrapMode: Text.Wrap
            text: row.hasNote ? String(row.modelData.note) : ""
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            font.italic: true
        }
        Rectangle {
            visible: row.isCurrent
            objectName: "view:plan-block-progress"
            width: parent.width
            height: 4
            radius: 2
            color: Theme.colors.border
            Rectangle { width: parent.width * (row.isCurrent ? row.figures.progress : 0); height: parent.height; radius: 2; color: Theme.colors.primary }
        }
    }
    Column {
        id: right
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        Text {
            anchors.right: parent.right
            objectName: row.isCurrent ? "label:plan-block-left" : ""
            text: row.isCurrent ? PlanRules.fmtDuration(row.figures.remainingSec)
                                : row.owner.t("plan.minutes", "{{min}} min", { min: row.owner.minutesOf(row.modelData) })
            color: row.isCurrent ? Theme.colors.text : Theme.colors.textDim
            font.pixelSize: row.isCurrent ? Theme.font.size.lg : Theme.font.size.sm
        }
        Text {
            visible: row.isCurrent
            anchors.right: parent.right
            text: row.owner.t("plan.ofMinutes", "of {{min}} min", { min: row.figures.blockMinutes })
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
    }
    Rectangle { visible: row.index > 0; width: parent.width - 16; x: 16; height: Theme.hairline; color: Theme.colors.border }
}
