// The main tree: the error boundary around onboarding or the navigator, the global hosts above it,
// and a layer that tells the guided tour of every press without taking it.
import QtQuick
import Tarvello.Video
import Tarvello.Kit
import Tarvello.Metronome
import Tarvello.Waves
import Tarvello.Firstrun
import Tarvello.TourHost

Item {
    id: tree
    property QtObject app: null
    property QtObject layout: null
    property QtObject store: null

    Item {
        id: boundary
        objectName: "view:error-boundary"
        anchors.fill: parent
        property bool hasError: false
        property int attempt: 0

        function fail(message) {
            if (hasError) return
            hasError = true
            tree.app.reportRenderError(message)
        }
        function retry() {
            tree.app.retryAfterRenderError(tree.layout)
            hasError = false
            attempt += 1
        }

        Loader {
            id: content
            anchors.fill: parent
            active: !boundary.hasError
            // Raising the attempt rebuilds everything below from nothing; the stores keep their data.
            sourceComponent: boundary.attempt >= 0 && tree.app.root.onboarded ? navigatorComponent : onboardingComponent
            onStatusChanged: if (status === Loader.Error) boundary.fail("the screen could not be built")
        }
        Loader {
            anchors.fill: parent
            active: boundary.hasError
            sourceComponent: ErrorScreen { onRetry: function() { boundary.retry() } }
        }
    }

    Component {
        id: navigatorComponent
        RootNavigator {
            app: tree.app
            layout: tree.layout
            onRenderFailed: (message) => boundary.fail(message)
        }
    }
    Component {
        id: onboardingComponent
        OnboardingScreen {
            app: tree.app
            onDone: tree.app.root.completeOnboarding()
        }
    }

    // The kit's gallery, the console's ("console-<page>") or the sound visuals' ("waves[:<file>]"),
    // only in a developer build asked for it.
    Loader {
        id: gallery
        readonly property var request: Kit.galleryRequest().split(":")
        readonly property bool console: request[0].startsWith("console")
        anchors.fill: parent
        z: 140
        active: request[0] !== ""
        sourceComponent: console ? consoleGallery : request[0] === "waves" ? wavesGallery : kitGallery
        Component {
            id: kitGallery
            Gallery { page: gallery.request[0]; open: gallery.request.length > 1 ? gallery.request[1] : "" }
        }
        Component {
            id: wavesGallery
            WavesGallery { file: gallery.request.slice(1).join(":") }
        }
        Component {
            id: consoleGallery
            ConsoleGallery { app: tree.app; page: gallery.request[0].length > 8 ? gallery.request[0].slice(8) : "dial" }
        }
    }
    // The studio's video, floating over the screens on the desktop while it is open.
    VideoWindow { video: tree.app ? tree.app.video : null; z: 145 }
    // Sheets, popovers, dialogs, the keypad and prompts: above the screens, below the tour.
    OverlayHost { anchors.fill: parent; layout: tree.layout; z: 150 }
    // Alerts and toasts raised from inside a sheet show above it.
    AlertHost { anchors.fill: parent; alerts: tree.app.alerts; z: 160 }
    ToastHost { anchors.fill: parent; toasts: tree.app.toasts; z: 170 }
    // The guided tour draws above every other layer.
    TourHost { anchors.fill: parent; app: tree.app; layout: tree.layout; z: 180 }

    MouseArea {
        anchors.fill: parent
        z: 1000
        propagateComposedEvents: true
        onPressed: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            tree.app.tour.noteTourTouch(p.x, p.y)
            mouse.accepted = false
        }
    }
}
