// The window's frame: the application menu bar drawn from the host's menu model, and the page. The
// bar behaves as desktop menu bars do; which title is open and which item is highlighted live in
// the model, so pointer and keyboard (F10, Alt with a title's first letter, arrows, Enter, Escape)
// move one state.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: frame
    property QtObject menuModel: null
    property string productName: ""
    readonly property color barColor: "#1f2229"
    readonly property color hoverColor: "#2c3039"
    readonly property color activeColor: "#3d6fd1"
    readonly property color textColor: "#e8e9ec"
    readonly property color activeTextColor: "#ffffff"
    readonly property color menuColor: "#262a32"
    readonly property color dimTextColor: "#aab0bb"
    // The interface's own background: the window shows no other colour before its page paints.
    color: "#0a0a0c"

    function loadPage(url, props) { page.setSource(url, props) }

    readonly property var entries: menuModel ? menuModel.entries : []
    readonly property int activeIndex: menuModel ? menuModel.activeIndex : -1
    readonly property var activeEntry: activeIndex >= 0 && activeIndex < entries.length ? entries[activeIndex] : null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: menuBar
            objectName: "menubar"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 30 : 0
            visible: frame.entries.length > 0
            color: frame.barColor

            Row {
                id: titles
                anchors.fill: parent
                Repeater {
                    id: titleRepeater
                    model: frame.entries
                    delegate: Rectangle {
                        id: title
                        required property var modelData
                        required property int index
                        readonly property bool active: frame.activeIndex === index
                        readonly property color fillColor: active ? frame.activeColor
                                                                  : (pointer.containsMouse ? frame.hoverColor : frame.barColor)
                        readonly property color labelColor: active ? frame.activeTextColor : frame.textColor
                        objectName: modelData.submenu ? "menu:" + modelData.label.toLowerCase() : "menu:" + modelData.id
                        width: label.implicitWidth + 24
                        height: menuBar.height
                        color: fillColor
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: title.modelData.label
                            color: title.labelColor
                            font.pixelSize: 14
                        }
                        MouseArea {
                            id: pointer
                            anchors.fill: parent
                            hoverEnabled: true
                            onPressed: frame.menuModel.pressTitle(title.index)
                            onContainsMouseChanged: if (containsMouse) frame.menuModel.hoverTitle(title.index)
                        }
                    }
                }
            }

            Popup {
                id: popup
                objectName: frame.activeEntry && frame.activeEntry.submenu ? "menupopup:" + frame.activeEntry.label.toLowerCase() : "menupopup"
                readonly property Item anchorTitle: frame.activeIndex >= 0 ? titleRepeater.itemAt(frame.activeIndex) : null
                parent: menuBar
                x: anchorTitle ? anchorTitle.x : 0
                y: menuBar.height
                padding: 4
                readonly property bool wanted: frame.menuModel !== null && frame.menuModel.menuOpen && frame.activeEntry !== null
                                               && frame.activeEntry.submenu
                // Opened and closed a turn later, so a change never runs inside the one that caused it.
                function follow() { wanted ? open() : close() }
                onWantedChanged: Qt.callLater(follow)
                closePolicy: Popup.CloseOnPressOutsideParent
                onClosed: if (frame.menuModel && frame.menuModel.menuOpen) frame.menuModel.close()
                background: Rectangle { color: frame.menuColor; border.color: "#3a3f4a"; radius: 4 }
                contentItem: Column {
                    Repeater {
                        model: frame.activeEntry && frame.activeEntry.submenu ? frame.activeEntry.items : []
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            required property int index
                            readonly property bool highlighted: frame.menuModel.highlightedItem === index
                            objectName: "menuitem:" + modelData.id
                            width: Math.max(220, itemLabel.implicitWidth + shortcut.implicitWidth + 48)
                            height: 28
                            radius: 3
                            color: highlighted ? frame.activeColor : "transparent"
                            Text {
                                id: itemLabel
                                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                                text: row.modelData.label
                                color: row.highlighted ? frame.activeTextColor : frame.textColor
                                font.pixelSize: 14
                            }
                            Text {
                                id: shortcut
                                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                                text: row.modelData.shortcut
                                color: row.highlighted ? frame.activeTextColor : frame.dimTextColor
                                font.pixelSize: 13
                            }
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                onContainsMouseChanged: if (containsMouse) frame.menuModel.hoverItem(row.index)
                                onClicked: frame.menuModel.chooseItem(row.index)
                            }
                        }
                    }
                }
            }
        }

        Loader {
            id: page
            objectName: "page"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
