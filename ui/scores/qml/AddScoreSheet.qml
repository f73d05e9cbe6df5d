// "Add score": a file from the computer, or a new chord chart. Each choice closes the sheet and runs
// 260 ms later, once the sheet is gone. No photo library or camera exists here, so their rows stay out.
import QtQuick
import Tarvello.Kit

Item {
    id: sheet
    property bool open: false
    property Item anchorItem: null
    property bool photosAvailable: false
    signal chooseFile()
    signal newChart()
    signal close()

    property string pending: ""
    Timer {
        id: later
        interval: 260
        onTriggered: {
            const what = sheet.pending
            sheet.pending = ""
            if (what === "file") sheet.chooseFile()
            else if (what === "chart") sheet.newChart()
        }
    }
    function run(what) {
        pending = what
        close()
        later.restart()
    }

    AdaptiveSheet {
        visible: sheet.open
        title: "Add score"
        desktopVariant: "popover"
        desktopWidth: 300
        anchorItem: sheet.anchorItem
        onClose: sheet.close()

        ListRow {
            width: parent ? parent.width : 260
            objectName: "tap:add-score-file"
            icon: "folder"
            title: "Choose a file…"
            pressable: true
            onPress: sheet.run("file")
        }
        Rectangle { width: parent ? parent.width : 260; height: 1; color: Theme.colors.border }
        PrimaryButton {
            objectName: "tap:new-chord-chart"
            width: parent ? parent.width : 260
            label: "New chord chart"
            filled: true
            onPress: sheet.run("chart")
        }
        PrimaryButton {
            objectName: "tap:add-score-cancel"
            width: parent ? parent.width : 260
            label: "Cancel"
            onPress: sheet.close()
        }
    }
}
