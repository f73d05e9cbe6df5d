// The studio's tab bar: the back button on a phone, the playlist pill on the desktop, the open
// backings as tabs (the active one kept in view) and "+" to add one.
import QtQuick
import Tarvello.Kit

Item {
    id: bar
    property var tabs: []
    property string activeKey: ""
    property bool backShown: false
    property bool playlistShown: false
    property bool playlistOpen: false
    // Its tour anchor belongs to the empty state's button while nothing is shown.
    property bool addAnchored: false
    property bool strip: false
    signal back()
    signal togglePlaylist()
    signal select(string key)
    signal closeTab(string key)
    signal add()

    objectName: "view:studio-tab-bar"
    height: 32 + Theme.hairline + (strip ? 4 : 8)

    // The active tab in view with a 6 px margin, now and once more after the next layout pass.
    function revealActive() {
        for (let i = 0; i < tabRow.children.length; ++i) {
            const t = tabRow.children[i]
            if (!t.isTab || t.tabKey !== activeKey) continue
            const margin = 6
            if (t.x - margin < scroller.contentX) scroller.contentX = Math.max(0, t.x - margin)
            else if (t.x + t.width + margin > scroller.contentX + scroller.width)
                scroller.contentX = Math.min(Math.max(0, scroller.contentWidth - scroller.width), t.x + t.width + margin - scroller.width)
            return
        }
    }
    function revealSoon() { revealActive(); Qt.callLater(revealActive) }
    onActiveKeyChanged: revealSoon()
    onTabsChanged: revealSoon()
    onWidthChanged: revealSoon()
    Timer { id: focusReveal; interval: 80; onTriggered: bar.revealActive() }
    function screenFocused() { focusReveal.restart() }

    Row {
        id: lead
        anchors { left: parent.left; top: parent.top }
        height: 32
        spacing: Theme.spacing(1)
        Tappable {
            visible: bar.backShown
            testId: "tap:studio-back"
            accessibilityLabel: "Back"
            round: true; size: 32
            onPress: bar.back()
            Text { anchors.centerIn: parent; text: "\u2039"; color: Theme.colors.text; font.pixelSize: Theme.font.size.xl }
        }
        Tappable {
            id: pill
            visible: bar.playlistShown
            testId: "tap:studio-playlist"
            accessibilityLabel: bar.playlistOpen ? "Hide the playlist (Alt+L)" : "Show the playlist (Alt+L)"
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + Theme.spacing(2.5)
            height: 26
            onPress: bar.togglePlaylist()
            Rectangle {
                width: pill.width; height: 26; radius: 13
                color: bar.playlistOpen ? Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.18) : Theme.colors.surfaceAlt
                border.color: bar.playlistOpen ? Theme.colors.accent : Theme.colors.border
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: "Playlist"
                    color: bar.playlistOpen ? Theme.colors.accent : Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "view:studio-tabs"
        anchors { left: lead.right; leftMargin: lead.width > 0 ? Theme.spacing(1) : 0; right: addButton.left; rightMargin: Theme.spacing(1); top: parent.top }
        height: 32
        contentWidth: tabRow.width
        contentHeight: 32
        flickableDirection: Flickable.HorizontalFlick
        interactive: contentWidth > width
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: tabRow
            height: 32
            spacing: Theme.spacing(0.5)
            onWidthChanged: bar.revealSoon()
            // The tabs have their places only once the row has laid them out.
            onPositioningComplete: bar.revealActive()
            // By count, so a change of the list updates the tabs in place instead of making them anew.
            Repeater {
                model: bar.tabs.length
                delegate: Item {
                    id: tab
                    required property int index
                    readonly property var modelData: bar.tabs[index] || ({ key: "", name: "" })
                    readonly property bool isTab: true
                    readonly property string tabKey: modelData.key
                    readonly property bool active: modelData.key === bar.activeKey
                    objectName: "view:studio-tab-" + modelData.key
                    width: Math.min(220, name.implicitWidth + close.width + Theme.spacing(2.5))
                    height: 32
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius.md
                        color: tab.active ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.16) : Theme.colors.surfaceAlt
                        border.color: tab.active ? Theme.colors.primary : Theme.colors.border
                    }
                    Tappable {
                        testId: "tap:studio-tab-" + tab.modelData.key
                        accessibilityLabel: tab.modelData.name
                        anchors { left: parent.left; right: close.left; top: parent.top; bottom: parent.bottom }
                        onPress: bar.select(tab.modelData.key)
                        Text {
                            id: name
                            objectName: "label:studio-tab-name"
                            x: Theme.spacing(1.25)
                            width: Math.min(implicitWidth, tab.width - close.width - Theme.spacing(1.25))
                            height: 32
                            verticalAlignment: Text.AlignVCenter
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            text: tab.modelData.name
                            color: tab.active ? Theme.colors.text : Theme.colors.textDim
                            font.pixelSize: Theme.font.size.sm
                            font.weight: tab.active ? Font.DemiBold : Font.Normal
                        }
                    }
                    Tappable {
                        id: close
                        testId: "tap:studio-tab-close-" + tab.modelData.key
                        accessibilityLabel: "Close tab"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        round: true; size: 26
                        hitSlop: 2
                        onPress: bar.closeTab(tab.modelData.key)
                        Icon { anchors.centerIn: parent; name: "close"; size: 12; color: Theme.colors.textDim }
                    }
                }
            }
        }
    }

    // A tab cut at either edge of the scroller fades out there, so it reads as more to scroll to.
    component EdgeFade: Rectangle {
        property bool leading: true
        y: scroller.y
        width: 24
        height: scroller.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: leading ? Theme.colors.surface : "transparent" }
            GradientStop { position: 1; color: leading ? "transparent" : Theme.colors.surface }
        }
    }
    EdgeFade {
        objectName: "view:studio-tabs-fade-left"
        visible: scroller.contentX > 0.5
        x: scroller.x
    }
    EdgeFade {
        objectName: "view:studio-tabs-fade-right"
        leading: false
        visible: scroller.contentX + scroller.width < scroller.contentWidth - 0.5
        x: scroller.x + scroller.width - width
    }

    Tappable {
        id: addButton
        testId: "tap:studio-tab-add"
        accessibilityLabel: "Add backing track"
        tourAnchor: bar.addAnchored ? "paAddBacking" : ""
        anchors { right: parent.right; top: parent.top }
        round: true; size: 32
        onPress: bar.add()
        Rectangle {
            width: 32; height: 32; radius: 16
            color: Theme.colors.surfaceAlt
            border.color: Theme.colors.border
            Text { anchors.centerIn: parent; text: "+"; color: Theme.colors.text; font.pixelSize: Theme.font.size.lg }
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 32 + (bar.strip ? 2 : 4) }
        height: Theme.hairline
        color: Theme.colors.border
    }
}
