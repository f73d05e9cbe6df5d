// The frame of every screen: the sidebar on the desktop, the screen area with its header and the
// stack of routes (one mounted screen per entry, the focused one shown).
import QtQuick
import Tarvello.Kit
import Tarvello.Tour
import Tarvello.Tuner
import Tarvello.Metronome
import Tarvello.Journal

Item {
    id: shell
    objectName: "view:root-navigator"
    property QtObject app: null
    property QtObject layout: null
    readonly property QtObject nav: app ? app.navigator : null
    readonly property bool desktop: layout ? layout.isDesktop : false
    readonly property bool sidebarShown: layout ? layout.sidebarShown : false
    readonly property bool phoneLandscape: layout ? layout.landscape && !desktop : false
    signal renderFailed(string message)

    property string modeLine: ""
    function traceMode() {
        const line = "[TQ] shell-mounted mode=" + (layout ? layout.mode : "phone") + (layout && layout.phoneWindow ? " phoneWindow=1" : "")
        if (line === modeLine) return
        modeLine = line
        console.log(line)
    }
    Component.onCompleted: {
        traceMode()
        nav.mount(desktop)
        if (app.tuner) app.tuner.mountLifecycle()
    }
    Component.onDestruction: {
        if (app && app.tuner) app.tuner.unmountLifecycle()
        nav.unmount()
    }
    onDesktopChanged: { traceMode(); nav.layoutModeChanged(desktop) }
    Connections {
        target: shell.layout
        function onSnapshotChanged() { shell.traceMode() }
    }

    // Files dropped anywhere in the window become one batch.
    DropArea {
        objectName: "view:file-drop"
        anchors.fill: parent
        z: 50
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            if (!drop.hasUrls) return
            drop.acceptProposedAction()
            shell.app.openDroppedFiles(drop.urls)
        }
    }

    Row {
        anchors.fill: parent

        Sidebar {
            id: sidebar
            visible: shell.sidebarShown
            width: visible ? implicitWidth : 0
            height: parent.height
            app: shell.app
            strip: shell.layout ? shell.layout.strip : false
        }

        TourCameraSurface {
            id: area
            width: parent.width - sidebar.width
            height: parent.height
            tour: shell.app.tour

            Rectangle {
                id: header
                objectName: "view:header"
                readonly property var current: shell.nav.routes[shell.nav.index]
                // In phone landscape the piano keeps the whole height and brings its own close button.
                // Settings, Tuner and Custom groove head their page with the route's own title: the
                // header leaves it out, and on the desktop, with nothing else to show, steps aside.
                readonly property bool titledByScreen: current !== undefined && ["Settings", "Tuner", "GrooveEditor"].indexOf(current.name) >= 0
                visible: current !== undefined && !current.headerHidden && !(current.name === "Piano" && shell.phoneLandscape)
                         && !(titledByScreen && shell.desktop && !shell.nav.backButtonShown)
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: visible ? 52 : 0
                color: Theme.colors.bg
                Rectangle {
                    objectName: "tap:back"
                    visible: shell.nav.backButtonShown
                    anchors { left: parent.left; leftMargin: Theme.spacing(1); verticalCenter: parent.verticalCenter }
                    width: 40; height: 40; radius: Theme.radius.md
                    color: backArea.pressed ? Theme.colors.surfaceAlt : "transparent"
                    Text {
                        anchors.centerIn: parent
                        text: "\u2039"
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.xl
                    }
                    MouseArea { id: backArea; anchors.fill: parent; onClicked: shell.nav.goBack() }
                    function clicked() { shell.nav.goBack() }
                }
                TunerMetroFabs {
                    id: fabs
                    visible: !shell.desktop
                    app: shell.app
                    anchors { right: parent.right; rightMargin: Theme.spacing(1.5); verticalCenter: parent.verticalCenter }
                }
                // Centred between whatever stands on either side, and cut short before it.
                Text {
                    id: screenTitle
                    objectName: "label:screen-title"
                    readonly property real side: Math.max(shell.nav.backButtonShown ? Theme.spacing(1) + 48 : 12,
                                                          fabs.visible ? fabs.width + Theme.spacing(1.5) + 8 : 12)
                    visible: !header.titledByScreen
                    anchors.centerIn: parent
                    width: Math.max(0, Math.min(implicitWidth, parent.width - 2 * side))
                    horizontalAlignment: Text.AlignHCenter
                    // A narrow window sets the title smaller before it cuts it.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Theme.font.size.xs
                    elide: Text.ElideRight
                    // A screen may name itself through its parameters (a student's page: the name).
                    property int paramsRevision: 0
                    Connections { target: shell.nav; function onParamsChanged() { screenTitle.paramsRevision += 1 } }
                    text: (void paramsRevision, shell.nav.index >= 0 ? shell.nav.titleOf(shell.nav.index) : "")
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md + 1
                    font.weight: Font.DemiBold
                }
            }

            Item {
                id: stackArea
                // The home keeps the band's height free itself; the other screens start below it.
                anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom
                          topMargin: header.current !== undefined && header.current.name === "Home" ? 0 : practiceBanner.height }
                Repeater {
                    model: shell.nav.routes
                    delegate: Loader {
                        id: screenLoader
                        required property var modelData
                        required property int index
                        anchors.fill: parent
                        visible: index === shell.nav.index
                        // The route's screen from the navigator's table; the placeholder where none is built.
                        Component.onCompleted: {
                            const url = shell.nav.screenUrlOf(modelData.name)
                            if (url === "") {
                                sourceComponent = placeholder
                                return
                            }
                            setSource(url, { app: shell.app, layout: shell.layout,
                                             params: modelData.params ? modelData.params : ({}),
                                             focused: Qt.binding(() => screenLoader.visible) })
                        }
                        Component {
                            id: placeholder
                            ScreenPlaceholder {
                                route: screenLoader.modelData.name
                                feature: screenLoader.modelData.feature
                                background: Theme.colors.bg
                            }
                        }
                        onStatusChanged: if (status === Loader.Error) shell.renderFailed("the screen " + modelData.name + " could not be built")
                    }
                }
            }
            PracticeSessionBanner {
                id: practiceBanner
                app: shell.app
                anchors { left: parent.left; right: parent.right; top: header.bottom }
                z: 5
            }
        }
    }

    ShortcutsSheet {
        anchors.fill: parent
        z: 60
        app: shell.app
    }

    // The recaps and the launch prompts, above every screen.
    SessionRecapSheet { app: shell.app }
    PlanRecapMount { app: shell.app }
    ReviewNudgeSheet { anchors.fill: parent; z: 70; app: shell.app }
    NotifPrepromptSheet { anchors.fill: parent; z: 71; app: shell.app }
}
