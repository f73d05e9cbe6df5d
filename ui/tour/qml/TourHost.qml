// The one layer that draws the guided tour, above everything else: the offer, farewell and end
// cards, the black hand-over veil from onboarding, and while a tour runs the scrim with its
// spotlight, rings and command label, the line cards with their Next button, the navigation veil,
// the progress bar, "Skip tour", and the "Complete the tour" pill once the user wanders off. It
// draws from the tour store and writes it only through the store's operations; after the tour it
// shows nothing at all.
import QtQuick
import QtQuick.Window
import Tarvello.Kit
import Tarvello.TourHost

Item {
    id: host
    objectName: "view:tour-host"
    // The interface object: texts, analytics, the tuner's return and the mounted flag.
    property QtObject app: null
    // The desktop layout: tool panels sit beside the metronome in its "desktop" mode.
    property QtObject layout: null
    readonly property bool panelsBeside: layout !== null && layout.mode === "desktop"
    readonly property string phase: tm.phase
    readonly property bool touring: phase === "pending" || phase === "running" || phase === "aborting"
    visible: phase !== "idle" || tm.homeVeil !== "off" || homeVeil.opacity > 0

    function t(key, fallback) { return app ? app.text(key, fallback) : fallback }

    TourHostModel { id: tm; objectName: "model:tour-host" }
    readonly property QtObject model: tm

    // The window: its size for the tour's geometry, and its visibility and focus for the pause.
    readonly property bool windowAway: !Window.window || !Window.window.visible
                                       || Window.window.visibility === Window.Minimized || !Window.active
    onWindowAwayChanged: tm.setPaused(windowAway)
    onTouringChanged: if (touring) tm.setPaused(windowAway)
    // The store's rectangles are window points; the host sits below the window's menu bar, whose
    // height counts as the top inset so that nothing of the tour hides under it.
    property point sceneAt: Qt.point(0, 0)
    readonly property real winW: Window.width
    readonly property real winH: Window.height
    function reportWindow() {
        sceneAt = mapToItem(null, 0, 0)
        if (winW > 0 && winH > 0) tm.setWin(winW, winH, sceneAt.y)
    }
    onWidthChanged: reportWindow()
    onHeightChanged: reportWindow()
    onYChanged: reportWindow()
    onWinWChanged: reportWindow()
    onWinHChanged: reportWindow()
    Component.onCompleted: {
        reportWindow()
        if (app) app.mountTourHost(Window.window, tm)
    }
    Component.onDestruction: if (app) app.setTourHostMounted(false)

    // Calls `then` once the window has drawn `count` more frames: what is behind is painted by then.
    function afterFrames(count, then) {
        const w = Window.window
        if (!w) { then(); return }
        let left = count
        let done = false
        const finish = function() {
            if (done) return
            done = true
            w.afterAnimating.disconnect(onFrame)
            then()
        }
        const onFrame = function() {
            left -= 1
            if (left > 0) w.update()
            else finish()
        }
        w.afterAnimating.connect(onFrame)
        w.update()
        // A window that draws nothing (hidden, or offscreen in tests) still goes on.
        frameFallback.createObject(host, { then: finish })
    }
    Component {
        id: frameFallback
        Timer {
            property var then: null
            running: true
            interval: 120
            onTriggered: { then(); destroy() }
        }
    }

    // --- The hand-over veil from onboarding ---
    Rectangle {
        id: homeVeil
        objectName: "view:tour-home-veil"
        anchors.fill: parent
        color: "black"
        opacity: 0
        visible: opacity > 0
        z: 30
        MouseArea { anchors.fill: parent; enabled: homeVeil.visible }
        readonly property string veilState: tm.homeVeil
        onVeilStateChanged: step()
        Component.onCompleted: step()
        property bool handing: false
        function step() {
            if (veilState === "off") { veilIn.stop(); veilOut.stop(); opacity = 0; handing = false; return }
            if (!handing && opacity < 1 && !veilIn.running) veilIn.start()
            if (veilState !== "rising" && !handing) {
                handing = true
                host.afterFrames(2, function() { veilOut.start() })
            }
        }
        NumberAnimation { id: veilIn; target: homeVeil; property: "opacity"; to: 1; duration: tm.ms.homeVeilIn }
        SequentialAnimation {
            id: veilOut
            ScriptAction { script: veilIn.stop() }
            PauseAnimation { duration: tm.ms.homeVeilHold }
            NumberAnimation { target: homeVeil; property: "opacity"; to: 0; duration: tm.ms.homeVeilOut }
            ScriptAction { script: tm.endHomeVeil() }
        }
    }

    // --- Offer, farewell and end cards ---
    Loader {
        id: offerLayer
        anchors.fill: parent
        z: 20
        active: host.phase === "offered"
        sourceComponent: Item {
            id: offer
            property bool veiledAtMount: tm.homeVeil !== "off"
            property string stage: "wait"  // "wait", "offer", "bye"
            property bool waiting: false
            Component.onCompleted: {
                if (!veiledAtMount) host.afterFrames(1, function() { offer.showIn(350) })
                else check()
            }
            // Once onboarding has handed over and the home screen is painted behind the veil.
            function check() {
                if (!veiledAtMount || waiting || tm.homeVeil === "rising") return
                waiting = true
                host.afterFrames(2, function() { offer.showIn(tm.ms.homeVeilHold + tm.ms.homeVeilOut + tm.ms.offerAfterVeil) })
            }
            function showIn(ms) { offerDelay.interval = ms; offerDelay.start() }
            Connections { target: tm; function onChanged() { offer.check() } }
            Timer { id: offerDelay; onTriggered: offer.stage = "offer" }

            Loader {
                anchors.fill: parent
                active: offer.stage === "offer"
                sourceComponent: TourPopCard {
                    id: offerCard
                    objectName: "view:tour-offer"
                    popWidth: tm.ms.glassPopWidth
                    radius: tm.ms.glassRadius
                    Text {
                        objectName: "label:tour-intro-title"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: host.t("tour.introTitle", "There's a lot you can do with this app.")
                        color: Theme.colors.text
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                    }
                    Item { width: 1; height: Theme.spacing(0.5) }
                    PrimaryButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width
                        filled: true
                        label: host.t("tour.introCta", "Take the tour")
                        onPress: offerCard.leave(function() { tm.requestStart() })
                    }
                    PrimaryButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width
                        label: host.t("tour.introSkip", "Skip for now")
                        onPress: offerCard.leave(function() {
                            if (host.app) host.app.track("tour_skipped", { step: "intro" })
                            offer.stage = "bye"
                        })
                    }
                }
            }
            Loader {
                anchors.fill: parent
                active: offer.stage === "bye"
                sourceComponent: TourPopCard {
                    id: bye
                    objectName: "view:tour-farewell"
                    popWidth: tm.ms.glassPopWidth
                    radius: tm.ms.glassRadius
                    function go() { leave(function() { host.finishCards() }) }
                    onCardTapped: go()
                    Timer { running: true; interval: 1400; onTriggered: bye.go() }
                    Text {
                        objectName: "label:tour-bye-title"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        text: host.t("tour.byeTitle", "No rush.")
                        color: Theme.colors.text
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "label:tour-bye-sub"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: host.t("tour.byeSub", "The tour is waiting in Settings whenever you want it.")
                        color: Theme.colors.textDim
                        font.pixelSize: 15
                    }
                }
            }
        }
    }
    // The tuner comes back as it was before the offer, then the tour is idle again.
    function finishCards() {
        if (app && tm.tunerRestore) app.restoreTunerAfterTour()
        tm.reset()
    }

    Loader {
        anchors.fill: parent
        z: 20
        active: host.phase === "done"
        sourceComponent: TourPopCard {
            id: endCard
            objectName: "view:tour-end"
            popWidth: tm.ms.glassPopWidth
            radius: tm.ms.glassRadius
            Text {
                objectName: "label:tour-end-eyebrow"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: host.t("tour.endEyebrow", "TOUR COMPLETE")
                color: Theme.colors.good
                font.pixelSize: 13
                font.letterSpacing: 1.6
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "label:tour-end-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: host.t("tour.endTitle", "You're set.")
                color: Theme.colors.text
                font.pixelSize: 26
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "label:tour-end-replay"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: host.t("tour.endReplay149j", "Replay this tour anytime from Settings.")
                color: Theme.colors.textDim
                font.pixelSize: 15
            }
            Item { width: 1; height: Theme.spacing(0.5) }
            PrimaryButton {
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                filled: true
                label: host.t("tour.endCta", "Start practicing")
                onPress: endCard.leave(function() { host.finishCards() })
            }
        }
    }

    // --- The tour overlay while a tour runs ---
    Loader {
        id: overlayLayer
        objectName: "loader:tour-overlay"
        x: -host.sceneAt.x
        y: -host.sceneAt.y
        width: host.winW
        height: host.winH
        z: 10
        active: host.touring
        sourceComponent: overlayComponent
    }
    Component {
        id: overlayComponent
        Item {
        id: ov
        readonly property bool exploring: tm.exploring
        readonly property string overlay: tm.overlay
        readonly property bool prompt: overlay === "prompt"
        readonly property bool lines: overlay === "lines" && tm.hasLine
        readonly property var shownLine: tm.line
        readonly property bool lineRinged: lines && shownLine.hero !== true && tm.hasRing
        // The spot: the prompt's hole, or the ring of a line that is not a hero line.
        readonly property bool hasTarget: (prompt && tm.hasHole) || lineRinged
        readonly property rect target: prompt && tm.hasHole ? tm.hole : lineRinged ? tm.ring : Qt.rect(0, 0, 0, 0)
        property rect spot: Qt.rect(0, 0, 0, 0)
        property int spotSeqShown: -1
        // Opacities, each animated toward what the store asks for.
        property real chrome: 0
        property real scrimLevel: 0
        property real sceneDim: 1
        property real ackVeil: 1
        property real ackRing: 1
        property real hole: 0
        property real pulse: 0
        // Set while a value must jump rather than fade.
        property bool instant: false
        function now(name, value) { instant = true; ov[name] = value; instant = false }
        function sameRect(a, b) { return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height }
        property real scrimMs: tm.ms.fade
        property real holeMs: tm.ms.fade
        property real ackMs: tm.ms.fade
        Behavior on chrome { enabled: !ov.instant; NumberAnimation { duration: 130 } }
        Behavior on scrimLevel { enabled: !ov.instant; NumberAnimation { duration: ov.scrimMs } }
        Behavior on sceneDim { enabled: !ov.instant; NumberAnimation { duration: tm.ms.fade } }
        Behavior on ackVeil { enabled: !ov.instant; NumberAnimation { duration: tm.ms.fade } }
        Behavior on ackRing { enabled: !ov.instant; NumberAnimation { duration: ov.ackMs } }
        Behavior on hole { enabled: !ov.instant; NumberAnimation { duration: ov.holeMs } }

        function follow() {
            // The spot jumps; for a new prompt or line its chrome comes back after the fade.
            if (hasTarget) {
                if (tm.spotSeq !== spotSeqShown) {
                    spotSeqShown = tm.spotSeq
                    spot = target
                    now("chrome", 0)
                    chromeDelay.restart()
                } else if (!sameRect(spot, target)) {
                    spot = target
                    if (!chromeDelay.running) chrome = 1
                }
                holeMs = tm.ms.fade
                hole = 1
            } else {
                holeMs = tm.outSpotMs
                hole = 0
                if (prompt) { chromeDelay.stop(); chrome = 0 }
            }
            // The scrim: up while something shows; after a tap it holds until the next thing shows.
            if (overlay !== "none") { scrimMs = tm.ms.fade; scrimLevel = 1 }
            else if (tm.outSpotMs !== tm.ms.tapFade) { scrimMs = tm.outScrimMs; scrimLevel = 0 }
            sceneDim = tm.sceneDimFor(tm.beatId, host.panelsBeside)
            // A touch inside the hole hides the ring and the label; the scrim goes too unless the
            // prompt keeps its scene.
            if (prompt && tm.acked) {
                if (tm.keepScene) {
                    ackMs = tm.ms.tapFade
                    ackRing = 0
                } else {
                    now("ackRing", 0)
                    now("ackVeil", 0)
                }
            } else {
                ackMs = tm.ms.fade
                ackRing = 1
                ackVeil = 1
            }
        }
        Timer { id: chromeDelay; interval: Math.max(0, tm.ms.fade - 20); onTriggered: ov.chrome = 1 }
        // On the next turn: the readonly views above are bound to the same change and may not be
        // updated yet when it is announced.
        Connections { target: tm; function onChanged() { Qt.callLater(ov.sync) } }
        function sync() { follow(); takeLine() }
        Component.onCompleted: sync()

        // The scrim and its hole, then the rings: all hidden while the user explores.
        Item {
            anchors.fill: parent
            visible: !ov.exploring
            TourScrim {
                id: scrim
                objectName: "view:tour-scrim"
                anchors.fill: parent
                spot: ov.spot
                radius: tm.shape === "circle" && ov.prompt ? Math.max(ov.spot.width, ov.spot.height) / 2 : tm.ms.holeR
                holeLevel: ov.hole
                opacity: ov.scrimLevel * ov.sceneDim * ov.ackVeil
                visible: opacity > 0
            }
            // The ring of a prompt or of a line with an action pulses; other lines get a still ring.
            readonly property bool pulsing: ov.prompt || (ov.lineRinged && ov.shownLine.action === true)
            Rectangle {
                id: promptRing
                objectName: "view:tour-prompt-ring"
                readonly property real w: 1.5 + 1.4 * ov.pulse
                x: ov.spot.x - w
                y: ov.spot.y - w
                width: ov.spot.width + 2 * w
                height: ov.spot.height + 2 * w
                radius: scrim.radius + w
                color: "transparent"
                border.color: Theme.colors.primary
                border.width: w
                opacity: ov.scrimLevel * ov.hole * (0.6 + 0.4 * ov.pulse) * ov.ackRing
                visible: parent.pulsing && opacity > 0
            }
            Rectangle {
                objectName: "view:tour-still-ring"
                x: ov.spot.x - 2
                y: ov.spot.y - 2
                width: ov.spot.width + 4
                height: ov.spot.height + 4
                radius: scrim.radius + 2
                color: "transparent"
                border.color: "white"
                border.width: 2
                opacity: ov.scrimLevel * ov.hole * 0.85 * ov.ackRing
                visible: !parent.pulsing && ov.lines && opacity > 0
            }
            // Only the ring moves while a beat waits, and in 20 steps a second: a slow swell needs no
            // more, and every step is a frame of the whole window on a renderer without a GPU.
            Timer {
                interval: 50
                repeat: true
                running: promptRing.visible && !tm.paused
                property real startedAt: 0
                onRunningChanged: if (running) startedAt = Date.now()
                onTriggered: ov.pulse = 0.5 - 0.5 * Math.cos(2 * Math.PI * ((Date.now() - startedAt) % 1100) / 1100)
            }
        }

        // The command label of a prompt and its arrow to the spot.
        Text {
            id: measureCmd
            visible: false
            text: tm.cmd
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            id: measureSub
            visible: false
            text: tm.cmdSub
            font.pixelSize: 15
        }
        readonly property real labelMaxW: Math.min(320, width - 32)
        readonly property real labelW: Math.min(labelMaxW, Math.max(measureCmd.implicitWidth, tm.cmdSub !== "" ? measureSub.implicitWidth : 0) + 28)
        readonly property rect labelBox: prompt && ov.hasTarget
            ? tm.labelBox(ov.spot, labelW, label.height, width, height) : Qt.rect(0, 0, 0, 0)
        readonly property real labelOpacity: ov.chrome * (prompt ? 1 : 0) * ov.ackRing
        TourArrow {
            objectName: "view:tour-command-arrow"
            visible: !ov.exploring && ov.prompt && ov.hasTarget && opacity > 0
            card: ov.labelBox
            target: ov.spot
            opacity: ov.labelOpacity
        }
        Rectangle {
            id: label
            objectName: "tour:command"
            visible: !ov.exploring && ov.prompt && ov.hasTarget && opacity > 0
            x: ov.labelBox.x
            y: ov.labelBox.y
            width: ov.labelW
            height: labelColumn.implicitHeight + 20
            radius: 12
            color: Qt.rgba(8 / 255, 8 / 255, 12 / 255, 0.82)
            opacity: ov.labelOpacity
            Column {
                id: labelColumn
                x: 14
                y: 10
                width: parent.width - 28
                spacing: 2
                Text {
                    objectName: "label:tour-command"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: tm.cmd
                    color: "white"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "label:tour-command-sub"
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: tm.cmdSub
                    color: Qt.rgba(1, 1, 1, 0.78)
                    font.pixelSize: 15
                }
            }
        }

        // What a screen reader says: the command, or the line.
        Item {
            objectName: "tour:live"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: tm.announcement
            width: 1
            height: 1
        }

        // Two line-card slots that cross-fade: each new line goes into the one not shown.
        property int currentSlot: 0
        property int lineSeqShown: -1
        property var slotEntries: [null, null]
        function takeLine() {
            if (lines) {
                const entry = { line: tm.line, ring: tm.ring, hasRing: tm.hasRing, cardSide: tm.cardSide, seq: tm.spotSeq }
                const entries = slotEntries.slice()
                if (tm.spotSeq !== lineSeqShown) {
                    lineSeqShown = tm.spotSeq
                    currentSlot = 1 - currentSlot
                } else {
                    const old = entries[currentSlot]
                    if (old && old.hasRing === entry.hasRing && sameRect(old.ring, entry.ring)) return
                }
                entries[currentSlot] = entry
                slotEntries = entries
            }
        }
        Repeater {
            model: 2
            TourLineCard {
                tour: tm
                visible: !ov.exploring && opacity > 0
                entry: ov.slotEntries ? ov.slotEntries[index] : null
                current: index === ov.currentSlot && ov.lines && ov.lineSeqShown === tm.spotSeq
                interactive: current && tm.overlay === "lines"
                shown: current ? 1 : 0
                fadeMs: ov.lines ? tm.ms.fade : tm.outSpotMs
                nextLabel: host.t("tour.next", "Next")
            }
        }

        // The navigation veil while the tour changes screen.
        Rectangle {
            id: navVeil
            objectName: "view:tour-nav-veil"
            anchors.fill: parent
            color: "black"
            visible: opacity > 0
            opacity: tm.veil ? 1 : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: tm.veilDurMs
                    easing.type: tm.veilDurMs !== tm.ms.xfade ? Easing.Linear : tm.veil ? Easing.InQuad : Easing.OutQuad
                }
            }
        }

        // Progress: beats done so far, 6 points above the top inset's edge when that is on screen.
        Rectangle {
            objectName: "view:tour-progress"
            readonly property real at: tm.insetTop - 6
            visible: !ov.exploring && at >= 0
            x: Theme.spacing(2)
            y: at
            width: ov.width - Theme.spacing(4)
            height: 2
            color: Qt.rgba(1, 1, 1, 0.18)
            Rectangle {
                objectName: "view:tour-progress-fill"
                height: 2
                width: parent.width * Math.min(1, (tm.beatIndex + 1) / Math.max(1, tm.beatCount))
                color: Theme.colors.primary
            }
        }

        // "Skip tour", in the first of its five slots that keeps clear of the spot and the label.
        PrimaryButton {
            id: skip
            visible: !ov.exploring
            label: host.t("tour.skip", "Skip tour")
            // Readable over any screen, with or without the scrim under it.
            color: Qt.rgba(8 / 255, 8 / 255, 12 / 255, 0.82)
            property bool placed: false
            readonly property var place: tm.skipPlace(width, height, ov.width, ov.height, [
                ov.prompt && tm.hasHole ? tm.hole : Qt.rect(0, 0, 0, 0),
                ov.lines && tm.hasRing ? tm.ring : Qt.rect(0, 0, 0, 0),
                label.visible ? ov.labelBox : Qt.rect(0, 0, 0, 0)])
            readonly property string slot: place.name
            x: place.x
            y: place.y
            Behavior on x { enabled: skip.placed; NumberAnimation { duration: 180; easing.type: Easing.InOutCubic } }
            Behavior on y { enabled: skip.placed; NumberAnimation { duration: 180; easing.type: Easing.InOutCubic } }
            Component.onCompleted: placing.start()
            Timer { id: placing; interval: 1; onTriggered: skip.placed = true }
            onPress: tm.skip()
        }

        // Exploration: only the pill that brings the user back.
        Rectangle {
            id: pill
            objectName: "tour:resume"
            visible: ov.exploring
            Accessible.role: Accessible.Button
            Accessible.name: "Complete the tour"
            Accessible.description: "Return to the next tour step you haven\u2019t tried yet."
            anchors.horizontalCenter: parent.horizontalCenter
            y: tm.insetTop + 10
            width: Math.min(ov.width * 0.92, pillText.implicitWidth + 40)
            height: 40
            radius: 20
            color: "#352B1C"
            border.color: "#E2A33C"
            border.width: 1
            opacity: tm.resumePending ? 0.6 : 1
            Text {
                id: pillText
                anchors.centerIn: parent
                text: "Complete the tour \u2192"
                color: "#F2BC61"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                width: Math.min(implicitWidth, pill.width - 24)
            }
            Rectangle {
                id: outline
                anchors.centerIn: parent
                width: parent.width + 8
                height: parent.height + 8
                radius: height / 2
                color: "transparent"
                border.color: "#E2A33C"
                border.width: 1.5
                opacity: 0.2
                SequentialAnimation {
                    running: pill.visible && !tm.reducedMotion && !tm.resumePending
                    loops: Animation.Infinite
                    onRunningChanged: if (!running) { outline.opacity = 0.2; outline.scale = 1 }
                    ParallelAnimation {
                        NumberAnimation { target: outline; property: "opacity"; to: 0.55; duration: 1500; easing.type: Easing.InOutSine }
                        NumberAnimation { target: outline; property: "scale"; to: 1.035; duration: 1500; easing.type: Easing.InOutSine }
                    }
                    ParallelAnimation {
                        NumberAnimation { target: outline; property: "opacity"; to: 0.2; duration: 1500; easing.type: Easing.InOutSine }
                        NumberAnimation { target: outline; property: "scale"; to: 1; duration: 1500; easing.type: Easing.InOutSine }
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !tm.resumePending
                onClicked: tm.resume()
            }
        }
    }
    }
}
