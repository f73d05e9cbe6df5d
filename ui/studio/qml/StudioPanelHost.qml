// The frame beside the studio that shows the chosen panel: the score panel, the Recordings screen,
// the journal, or the metronome. A touch inside first claims the keyboard for the panel.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: host
    property QtObject app: null
    property QtObject layout: null
    property string panel: ""
    property bool focused: false
    property bool keys: false
    property int keysClaim: 0
    signal claim()

    objectName: "view:studio-panel-host"
    color: "transparent"
    radius: Theme.radius.sm
    border.width: 1
    border.color: focused ? Theme.colors.accent : Theme.colors.border
    clip: true

    // The screens a panel shows load only when chosen, each with what it needs bound to the host.
    // Anything but the three named panels is the metronome console.
    readonly property string panelUrl: panel === "score" ? "qrc:/tq/Tarvello/Studio/qml/StudioScorePanel.qml"
                                       : panel === "recordings" ? "qrc:/tq/Tarvello/Recording/qml/ProjectsScreen.qml"
                                       : panel === "journal" ? "qrc:/tq/Tarvello/Journal/qml/JournalScreen.qml"
                                       : "qrc:/tq/Tarvello/Home/qml/MetronomeConsolePanel.qml"
    onPanelUrlChanged: load()
    Component.onCompleted: load()
    function load() {
        const props = panel === "score" ? { app: app, keys: keys, keysClaim: keysClaim }
                    : panel === "recordings" ? { app: app, layout: layout, embedded: true, noKeys: !keys, focused: keys }
                    : { app: app, layout: layout, embedded: true, focused: keys }
        content.setSource(panelUrl, props)
    }
    Loader {
        id: content
        objectName: "view:studio-panel-content"
        anchors { fill: parent; margins: Theme.spacing(1) }
        onLoaded: {
            const it = item
            const bind = (name, fn) => { if (name in it) it[name] = Qt.binding(fn) }
            bind("app", () => host.app)
            bind("layout", () => host.layout)
            bind("noKeys", () => !host.keys)
            bind("keys", () => host.keys)
            bind("keysClaim", () => host.keysClaim)
            bind("focused", () => host.keys)
        }
    }
    // Sees every press first and lets it through to the panel.
    MouseArea {
        anchors.fill: parent
        z: 100
        onPressed: (m) => { host.claim(); m.accepted = false }
    }
}
