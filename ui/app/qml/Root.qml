// The interface root: the error screen, the splash, a plain view while the boot finishes, or the
// main tree, as the boot and the splash decide.
import QtQuick
import Tarvello.Kit
import Tarvello.Firstrun

Rectangle {
    id: root
    objectName: "screen:root"
    property QtObject store: null
    property QtObject layout: null
    property QtObject app: null
    readonly property string view: app ? app.root.view : "blank"
    color: Theme.colors.bg

    Loader {
        anchors.fill: parent
        active: root.view === "error"
        sourceComponent: ErrorScreen {}
    }

    Loader {
        anchors.fill: parent
        active: root.view === "splash"
        sourceComponent: TarvelloSplash {
            productName: root.store ? root.store.productName : ""
            shortForm: root.app.root.splashShort
            onDone: root.app.root.markSplashDone()
        }
    }

    Loader {
        id: mainTree
        anchors.fill: parent
        active: root.view === "main"
        sourceComponent: MainTree {
            app: root.app
            layout: root.layout
            store: root.store
        }
    }

    Rectangle {
        objectName: "banner:data-warning"
        visible: root.store !== null && root.store.dataWarning !== ""
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: warningText.implicitHeight + Theme.spacing(2)
        color: Theme.colors.surfaceAlt
        z: 200
        Text {
            id: warningText
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: Theme.spacing(1.5) }
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.store ? root.store.dataWarning : ""
            color: Theme.colors.bad
            font.pixelSize: Theme.font.size.sm
        }
    }
}
