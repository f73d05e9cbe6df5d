// Closures and holidays: days off on which no template lesson takes place.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-closures"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double today: actions ? actions.today() : TeachingRules.addDays(Date.now(), 0)
    // Those still to come or running first, then the past ones; each by first day (as the hook sorts).
    readonly property var closures: {
        const all = closuresHook.value || []
        return all.filter((c) => c.toDay >= today).concat(all.filter((c) => c.toDay < today))
    }
    property bool sheetOpen: false
    color: Theme.colors.bg

    TeachingHook { id: closuresHook; hook: "useClosures" }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 14
            Card {
                objectName: "view:closures"
                width: parent.width
                Column {
                    id: list
                    width: parent.width
                    Text {
                        visible: screen.closures.length === 0
                        width: parent.width
                        padding: 14
                        wrapMode: Text.WordWrap
                        text: "No closures yet. Add your summer break and forget about it."
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Repeater {
                        model: screen.closures
                        delegate: Item {
                            id: closureRow
                            required property var modelData
                            required property int index
                            readonly property bool past: modelData.toDay < screen.today
                            width: list.width
                            height: 60
                            opacity: past ? 0.5 : 1
                            Row {
                                x: 14
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 12
                                Icon { anchors.verticalCenter: parent.verticalCenter; name: "calendar"; size: 20; color: Theme.colors.textDim }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text { text: closureRow.modelData.reason || "Closed"; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                    Text {
                                        text: (closureRow.modelData.fromDay === closureRow.modelData.toDay ? TeachingRules.fmtDay(closureRow.modelData.fromDay)
                                               : TeachingRules.fmtDay(closureRow.modelData.fromDay) + " \u2013 " + TeachingRules.fmtDay(closureRow.modelData.toDay))
                                              + (closureRow.past ? " \u00B7 past" : "")
                                        color: Theme.colors.textDim
                                        font.pixelSize: Theme.font.size.xs
                                    }
                                }
                            }
                            Tappable {
                                accessibilityLabel: "Remove closure"
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                round: true; size: 40
                                onPress: screen.actions.removeClosure(closureRow.modelData.id)
                                Icon { name: "trash"; size: 18; color: Theme.colors.textDim }
                            }
                            Rectangle { visible: closureRow.index > 0; width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                        }
                    }
                }
            }
            AddTile {
                width: parent.width
                label: "Closure"
                onPress: screen.sheetOpen = true
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Lessons inside a closure vanish from the agenda on their own \u2014 nothing to cancel one by one, and a package doesn't burn a lesson."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
    }

    ClosureSheet {
        open: screen.sheetOpen
        app: screen.app
        onClose: screen.sheetOpen = false
    }
}
