// The terms that give the register its weeks.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-terms"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property double today: actions ? actions.today() : TeachingRules.addDays(Date.now(), 0)
    readonly property var terms: termsHook.value || []
    property bool editorOpen: false
    property var edited: null
    color: Theme.colors.bg

    TeachingHook { id: termsHook; hook: "useTerms" }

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
                objectName: "view:terms"
                width: parent.width
                Column {
                    id: list
                    width: parent.width
                    Text {
                        visible: screen.terms.length === 0
                        width: parent.width
                        padding: 14
                        wrapMode: Text.WordWrap
                        text: "No terms yet. Add one and the register gets its weeks."
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.sm
                    }
                    Repeater {
                        model: screen.terms
                        delegate: Item {
                            id: termRow
                            required property var modelData
                            required property int index
                            readonly property bool past: modelData.toDay < screen.today
                            readonly property bool current: modelData.fromDay <= screen.today && modelData.toDay >= screen.today
                            width: list.width
                            height: 60
                            opacity: past ? 0.5 : 1
                            Tappable {
                                accessibilityLabel: "Edit term " + termRow.modelData.name
                                width: parent.width - 56
                                implicitWidth: width
                                implicitHeight: 60
                                onPress: { screen.edited = termRow.modelData; screen.editorOpen = true }
                                Row {
                                    x: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "calendar"; size: 20; color: Theme.colors.textDim }
                                    Column {
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text { text: termRow.modelData.name; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                                        Text {
                                            text: TeachingRules.fmtDay(termRow.modelData.fromDay) + " \u2013 " + TeachingRules.fmtDay(termRow.modelData.toDay)
                                                  + (termRow.current ? " \u00B7 current" : termRow.past ? " \u00B7 past" : "")
                                            color: Theme.colors.textDim
                                            font.pixelSize: Theme.font.size.xs
                                        }
                                    }
                                }
                            }
                            Tappable {
                                accessibilityLabel: "Remove term"
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                round: true; size: 40
                                onPress: screen.actions.removeTerm(termRow.modelData.id)
                                Icon { name: "trash"; size: 18; color: Theme.colors.textDim }
                            }
                            Rectangle { visible: termRow.index > 0; width: parent.width - 28; x: 14; height: Theme.hairline; color: Theme.colors.border }
                        }
                    }
                }
            }
            AddTile {
                width: parent.width
                label: "Term"
                onPress: { screen.edited = null; screen.editorOpen = true }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Holidays don't live here \u2014 add them as closures. The register skips those weeks and the lesson count carries on as if they never happened."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
        }
    }

    TermEditor {
        open: screen.editorOpen
        app: screen.app
        term: screen.edited
        onClose: screen.editorOpen = false
    }
}
