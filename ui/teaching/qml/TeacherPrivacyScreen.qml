// Privacy and student data: what is kept and why, a student's data as a file, and their erasure.
import QtQuick
import Tarvello.Kit
import Tarvello.Teaching

Rectangle {
    id: screen
    objectName: "screen:teacher-privacy"
    property QtObject app: null
    property QtObject layout: null
    property bool focused: true
    property var params: ({})
    readonly property QtObject actions: app && app.teachingActions ? app.teachingActions : null
    readonly property var students: (studentsHook.value || []).slice().sort((a, b) => a.name.localeCompare(b.name))
    property string picking: ""     // "", "export" or "delete"
    property var deleting: null     // the student the delete dialog asks about
    color: Theme.colors.bg

    function picked(student) {
        const what = picking
        picking = ""
        if (what === "export") actions.exportStudentData(student.id)
        else deleting = student
    }

    TeachingHook { id: studentsHook; hook: "useAllStudents" }
    Connections {
        target: screen.actions
        function onStudentDataExported(error) {
            if (error !== "" && screen.app && screen.app.alerts) screen.app.alerts.alertFromQml("Export failed", error, [])
        }
    }

    component Point: Column {
        property string title
        property string body
        width: parent ? parent.width : 0
        padding: 14
        spacing: 4
        Text { width: parent.width - 28; text: parent.title; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        Text { width: parent.width - 28; wrapMode: Text.WordWrap; text: parent.body; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.xs; lineHeight: 1.2 }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator { flickable: flick }
        Column {
            id: page
            width: Math.min(flick.width - 24, 640)
            x: (flick.width - width) / 2
            y: 16
            spacing: 14
            Card {
                width: parent.width
                Row {
                    padding: 14
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 18
                        color: Theme.colors.primaryDim
                        Icon { anchors.centerIn: parent; name: "lock"; size: 18; color: Theme.colors.text }
                    }
                    Text {
                        objectName: "label:privacy-where"
                        width: page.width - 36 - 12 - 28 - 24
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.WordWrap
                        textFormat: Text.StyledText
                        text: "Your students' data lives <b>on this device</b>. It never reaches our servers, and we cannot read it."
                        color: Theme.colors.text
                        font.pixelSize: Theme.font.size.sm
                        lineHeight: 1.2
                    }
                }
            }
            Card {
                width: parent.width
                ListRow {
                    objectName: "row:export-data"
                    width: parent.width
                    pressable: true
                    icon: "share"
                    title: "Export a student's data"
                    meta: "Everything you hold about them, as text you can send"
                    onPress: screen.picking = "export"
                }
                ListRow {
                    objectName: "row:delete-data"
                    width: parent.width
                    pressable: true
                    icon: "trash"
                    title: "Delete a student and all their data"
                    titleColor: Theme.colors.bad
                    meta: "Permanent."
                    onPress: screen.picking = "delete"
                }
            }
            SectionTitle { text: "What is kept, and why" }
            Card {
                width: parent.width
                Point { title: "Names and contacts"; body: "So the register can show whose lesson it is and who to write to. Parent/guardian contacts only if you enter them." }
                Point { title: "Lessons and notes"; body: "Attendance, what you covered, homework, and any field you defined yourself." }
                Point { title: "Money"; body: "Rates, packages and the payments you record. No card data ever \u2014 the app takes no payments." }
                Point { title: "Nothing else"; body: "No analytics on your students, no contact upload, no sharing between teachers." }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "If a student (or their parent) asks what you hold about them, Export gives you the answer in one tap \u2014 and Delete removes it for good. A backup you exported earlier keeps what it held until you delete it."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
                lineHeight: 1.2
            }
        }
    }

    AdaptiveSheet {
        visible: screen.picking !== ""
        title: screen.picking === "delete" ? "Delete which student?" : "Export which student?"
        onClose: screen.picking = ""
        Text {
            visible: screen.students.length === 0
            text: "No students yet."
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
        }
        Repeater {
            model: screen.students
            delegate: Tappable {
                id: pickRow
                required property var modelData
                objectName: "pick:" + modelData.name
                width: parent ? parent.width : 360
                height: 48
                accessibilityLabel: modelData.name
                onPress: screen.picked(modelData)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: pickRow.modelData.name
                    color: screen.picking === "delete" ? Theme.colors.bad : Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                }
                Icon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: "chevronRight"; size: 16; color: Theme.colors.textDim }
            }
        }
    }

    ConfirmDialog {
        objectName: "dialog:delete-student"
        visible: screen.deleting !== null
        title: screen.deleting ? "Delete " + screen.deleting.name + "?" : ""
        message: "Every lesson, note, assignment, custom field and payment for this student is erased from this device. This cannot be undone."
        confirmLabel: "Delete everything"
        destructive: true
        onConfirm: {
            const id = screen.deleting.id, name = screen.deleting.name
            screen.deleting = null
            if (screen.actions.purgeStudent(id) && screen.app && screen.app.toasts)
                screen.app.toasts.showFromQml({ tone: "ok", title: name + " and all their data are deleted", detail: "" })
        }
        onCancel: screen.deleting = null
    }
}
