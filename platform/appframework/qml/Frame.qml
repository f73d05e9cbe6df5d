// The window's frame: the application menu bar drawn from the host's menu model, and the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: frame
    property QtObject menuModel: null
    property string productName: ""
    color: "#16181d"

    function loadPage(url, props) { page.setSource(url, props) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: menuBar
            objectName: "menubar"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 30 : 0
            visible: frame.menuModel !== null && frame.menuModel.entries.length > 0
            color: "#1f2229"

            Row {
                anchors.fill: parent
                Repeater {
                    model: frame.menuModel ? frame.menuModel.entries : []
                    delegate: ToolButton {
                        id: entry
                        required property var modelData
                        objectName: modelData.submenu ? "menu:" + modelData.label.toLowerCase() : "menu:" + modelData.id
                        text: modelData.label
                        height: menuBar.height
                        palette.buttonText: "#e8e9ec"
                        onClicked: {
                            if (modelData.submenu) popup.open()
                            else frame.menuModel.trigger(modelData.id)
                        }
                        Menu {
                            id: popup
                            objectName: "menupopup:" + entry.modelData.label.toLowerCase()
                            y: entry.height
                            Instantiator {
                                model: entry.modelData.submenu ? entry.modelData.items : []
                                delegate: MenuItem {
                                    required property var modelData
                                    objectName: "menuitem:" + modelData.id
                                    text: modelData.label
                                    contentItem: RowLayout {
                                        Label { text: modelData.label; Layout.fillWidth: true }
                                        Label { text: modelData.shortcut; opacity: 0.6 }
                                    }
                                    onTriggered: frame.menuModel.trigger(modelData.id)
                                }
                                onObjectAdded: (index, object) => popup.insertItem(index, object)
                                onObjectRemoved: (index, object) => popup.removeItem(object)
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
