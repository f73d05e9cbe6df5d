// The desktop sidebar: the product's name, the output volume, the sections, the metronome pane and
// the Settings row; in Play Along with the playlist column open, a row of section icons above the
// playlist instead. It keeps no state of its own.
import QtQuick
import QtQuick.Layouts
import Tarvello.Video
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Playlists

Rectangle {
    id: sidebar
    objectName: playlistForm ? "sidebar-playlist-mode" : "view:sidebar"
    property QtObject app: null
    property real topInset: 0
    property real bottomInset: 0
    readonly property string current: app ? app.desktopLayout.section : "Home"
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property bool wide: windowWidth >= 1200
    property bool strip: false
    readonly property bool playlistForm: app !== null && app.playlistColumnOpen && current === "Recording"
    readonly property var sections: app ? app.sections.filter(s => s.route !== "Settings") : []
    readonly property var settingsRow: app ? app.sections.filter(s => s.route === "Settings")[0] : undefined

    implicitWidth: playlistForm && wide ? 272 : 232
    color: Theme.colors.surface
    Tour.anchor: "sidebarRail"

    function go(route) { app.navigator.goToSection(route) }

    Rectangle {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: Theme.hairline
        color: Theme.colors.border
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: sidebar.topInset + 14
        anchors.bottomMargin: sidebar.playlistForm ? sidebar.bottomInset : 0
        spacing: 0

        Text {
            objectName: "label:product-name"
            text: "Tarvello"
            color: Theme.colors.text
            font.pixelSize: 15
            font.weight: Font.Bold
            Layout.leftMargin: 2
            Layout.bottomMargin: 10
        }

        // The output volume.
        Item {
            objectName: "view:output-volume"
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            Layout.bottomMargin: 10
            readonly property real level: sidebar.app ? sidebar.app.masterVolume.masterVolume : 1
            Accessible.role: Accessible.Slider
            Accessible.name: "Output volume " + Math.round(level * 100) + "%"
            Icon {
                id: speaker
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                name: "speaker"
                size: 18
                color: Theme.colors.textDim
            }
            Slider {
                anchors { left: speaker.right; leftMargin: 8; right: parent.right; verticalCenter: parent.verticalCenter }
                value: parent.level
                min: 0
                max: 1
                accessibilityLabel: "Output volume"
                onChange: (value) => sidebar.app.masterVolume.setMasterVolume(value)
            }
        }

        // Standard form: the sections, the panes and the footer.
        Flickable {
            id: sectionsScroll
            objectName: "view:sidebar-sections"
            visible: !sidebar.playlistForm
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: sectionList.implicitHeight
            clip: true
            ScrollIndicator { flickable: sectionsScroll }
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sectionList
                width: parent.width
                spacing: 2
                Repeater {
                    model: sidebar.sections
                    delegate: SidebarRow {
                        required property var modelData
                        width: sectionList.width
                        entry: modelData
                        selected: sidebar.current === modelData.route
                        actionId: sidebar.app.actions.id("side", modelData.label)
                        onActivated: sidebar.go(modelData.route)
                    }
                }
            }
        }

        // The studio's video while the floating window is closed.
        VideoPane {
            video: sidebar.app ? sidebar.app.video : null
            visible: !sidebar.playlistForm && !sidebar.strip && sidebar.current === "Recording" && video !== null
                     && video.player.hasSource && !video.window.open
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            thumb: video ? video.thumb : ""
        }

        MetronomePane {
            visible: !sidebar.playlistForm && !sidebar.strip
            Layout.fillWidth: true
            Layout.leftMargin: -10
            Layout.rightMargin: -10
            app: sidebar.app
        }

        Item {
            visible: !sidebar.playlistForm
            Layout.fillWidth: true
            Layout.leftMargin: -10
            Layout.rightMargin: -10
            Layout.preferredHeight: footerRow.height + 6 + sidebar.bottomInset + 10
            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: Theme.hairline
                color: Theme.colors.border
            }
            SidebarRow {
                id: footerRow
                x: 10
                y: 6
                width: parent.width - 20
                entry: sidebar.settingsRow
                selected: sidebar.current === "Settings"
                actionId: sidebar.app.actions.id("side", "Settings")
                onActivated: sidebar.go("Settings")
            }
        }

        // Playlist form: one row of section icons above the playlist column.
        Item {
            id: iconRow
            objectName: "sidebar-icon-row"
            visible: sidebar.playlistForm
            Layout.fillWidth: true
            Layout.preferredHeight: buttonSize + 12
            readonly property real buttonSize: sidebar.wide ? 26 : 22
            readonly property var entries: sidebar.app ? sidebar.app.sections : []
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 2
                spacing: iconRow.entries.length > 1 ? (iconRow.width - iconRow.entries.length * iconRow.buttonSize) / (iconRow.entries.length - 1) : 0
                Repeater {
                    model: iconRow.entries
                    delegate: Rectangle {
                        id: iconButton
                        required property var modelData
                        readonly property bool active: sidebar.current === modelData.route
                        objectName: sidebar.app.actions.id("side", modelData.label) + "-icon"
                        width: iconRow.buttonSize
                        height: iconRow.buttonSize
                        radius: 7
                        color: active ? Theme.colors.bg : "transparent"
                        border.width: active ? 1 : 0
                        border.color: Qt.rgba(1, 1, 1, 0.10)
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label
                        Accessible.selected: active
                        Icon {
                            anchors.centerIn: parent
                            name: iconButton.modelData.icon
                            size: Math.round(iconRow.buttonSize * 0.68)
                            color: iconButton.active ? Theme.colors.primary : iconArea.containsMouse ? Theme.colors.text : Theme.colors.textDim
                        }
                        MouseArea {
                            id: iconArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: iconButton.clicked()
                        }
                        Rectangle {
                            objectName: "tooltip:" + iconButton.modelData.route
                            visible: iconArea.containsMouse
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 32
                            z: 10
                            width: tip.implicitWidth + 12
                            height: tip.implicitHeight + 6
                            radius: 5
                            color: "#2a2a30"
                            Text {
                                id: tip
                                anchors.centerIn: parent
                                text: iconButton.modelData.label
                                color: Theme.colors.text
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }
                        function clicked() { sidebar.go(modelData.route) }
                    }
                }
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: Theme.hairline
                color: Qt.rgba(1, 1, 1, 0.06)
            }
        }

        // The playlist column: its own module's view over `app.playlists`.
        PlaylistColumn {
            visible: sidebar.playlistForm
            app: sidebar.app
            narrow: !sidebar.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
