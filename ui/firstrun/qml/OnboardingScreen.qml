// The welcome page of the first start: a badge cycling the program's tools, the welcome texts and
// one "Next" that records the user as onboarded and hands over to the home screen.
import QtQuick
import Tarvello.Kit

Rectangle {
    id: page
    objectName: "screen:onboarding"
    // The interface object: texts, analytics, the root's flags and the tour's offer.
    property QtObject app: null
    signal done()
    color: Theme.colors.bg
    opacity: 0

    readonly property var icons: ["metronome", "tune", "waveform", "mic", "score", "note", "keyboard"]
    property int iconIndex: 0
    property bool nextTaken: false

    function t(key, fallback) { return app ? app.text(key, fallback) : fallback }

    Component.onCompleted: {
        fadeIn.start()
        if (!app) return
        app.track("onboarding_started", {})
        app.track("onboarding_page_viewed", { page: 0, page_name: "welcome", total: 1 })
    }

    function next() {
        if (nextTaken) return
        nextTaken = true
        if (app) {
            app.track("onboarding_completed", { steps_completed: 1 })
            app.root.storeOnboarded()
            const veilMs = app.offerTourAfterOnboarding()
            if (veilMs > 0) {
                handOver.interval = veilMs
                handOver.start()
                return
            }
        }
        page.done()
    }

    NumberAnimation { id: fadeIn; target: page; property: "opacity"; from: 0; to: 1; duration: 280 }
    // Destroyed with the page, so an unmounted page hands nothing over.
    Timer {
        id: handOver
        onTriggered: {
            if (page.app) page.app.handOverTourToHome()
            page.done()
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - Theme.spacing(6), 640)
        spacing: Theme.spacing(3)

        Rectangle {
            id: badge
            objectName: "view:onboarding-badge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 148
            height: 148
            radius: 74
            color: Theme.colors.surfaceAlt
            border.color: Theme.colors.border
            clip: true
            Icon {
                id: heroIcon
                objectName: "icon:onboarding-hero"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: slide
                property real slide: 0
                name: page.icons[page.iconIndex]
                size: 64
                color: Theme.colors.accent
            }
            // Out to one side fading and shrinking, swapped, then back in from the other side.
            SequentialAnimation {
                id: cycle
                ParallelAnimation {
                    NumberAnimation { target: heroIcon; property: "slide"; to: -26; duration: 380; easing.type: Easing.InCubic }
                    NumberAnimation { target: heroIcon; property: "opacity"; to: 0; duration: 380; easing.type: Easing.InCubic }
                    NumberAnimation { target: heroIcon; property: "scale"; to: 0.9; duration: 380; easing.type: Easing.InCubic }
                }
                ScriptAction { script: { page.iconIndex = (page.iconIndex + 1) % page.icons.length; heroIcon.slide = 26 } }
                ParallelAnimation {
                    NumberAnimation { target: heroIcon; property: "slide"; to: 0; duration: 460; easing.type: Easing.OutCubic }
                    NumberAnimation { target: heroIcon; property: "opacity"; to: 1; duration: 460; easing.type: Easing.OutCubic }
                    NumberAnimation { target: heroIcon; property: "scale"; to: 1; duration: 460; easing.type: Easing.OutCubic }
                }
            }
            Timer {
                interval: 2000
                repeat: true
                running: page.visible && !page.nextTaken
                onTriggered: cycle.restart()
            }
        }

        Text {
            objectName: "label:onboarding-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            // Both parts are the string table's own texts; only the brand is coloured.
            text: page.t("onb.welcomeTitlePre", "Welcome to ").replace(/&/g, "&amp;").replace(/</g, "&lt;")
                  + "<font color=\"" + Theme.colors.accent + "\">"
                  + page.t("onb.welcomeTitleBrand", "Tarvello").replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</font>"
            color: Theme.colors.text
            font.pixelSize: Theme.font.size.xxl
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "label:onboarding-body"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.t("onb.welcomeBody", "Everything you need to study and practice music.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        PrimaryButton {
            anchors.horizontalCenter: parent.horizontalCenter
            label: page.t("onb.next", "Next")
            filled: true
            onPress: page.next()
        }
    }
}
