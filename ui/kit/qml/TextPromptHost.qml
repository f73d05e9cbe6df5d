// Shows the text prompt that `Overlays.promptText` asks for: one request at a time, a plain modal
// over the screens. Confirm and Enter answer the text as typed; cancel, the backdrop and Escape
// answer null.
import QtQuick
import Tarvello.Kit

Item {
    id: host
    objectName: "view:text-prompt-host"
    readonly property var request: Overlays.prompt
    visible: Overlays.promptShown
    Component.onCompleted: Overlays.attachPromptHost()
    Component.onDestruction: Overlays.detachPromptHost()

    // What had the keyboard focus before the prompt: it gets it back once the prompt is answered,
    // so the window's shortcuts work again.
    property Item focusBefore: null
    property int shownSeq: 0

    function confirm() { const t = field.text; field.text = ""; Overlays.answerPrompt(t) }
    function cancel() { field.text = ""; Overlays.answerPrompt(null) }
    onVisibleChanged: if (!visible) giveFocusBack()
    function giveFocusBack() {
        const back = focusBefore
        focusBefore = null
        if (!field.activeFocus) return
        if (back && back.visible) back.forceActiveFocus()
        else field.focus = false
    }

    Connections {
        target: Overlays
        // Told of every change, the answer too: only a new request fills and focuses the field.
        function onPromptSeqChanged() {
            if (!Overlays.promptShown || Overlays.promptSeq === host.shownSeq) return
            host.shownSeq = Overlays.promptSeq
            const f = host.Window.activeFocusItem
            if (f !== field) host.focusBefore = f
            field.text = host.request.defaultValue || ""
            field.forceActiveFocus()
            field.selectAll()
            fadeIn.restart()
        }
    }
    NumberAnimation on opacity { id: fadeIn; running: false; from: 0; to: 1; duration: 150 }
    KeyCapture { active: host.visible; keys: ["escape"]; onPressed: host.cancel() }

    component PromptButton: Tappable {
        id: button
        property string text
        property color fill
        property color ink
        property int weight
        accessibilityLabel: text
        hitSlop: 0
        width: label.implicitWidth + 32
        height: label.implicitHeight + 16
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.md
            color: button.fill
            Text { id: label; anchors.centerIn: parent; text: button.text; color: button.ink; font.pixelSize: Theme.font.size.md; font.weight: button.weight }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { objectName: "tap:backdrop-prompt"; anchors.fill: parent; onClicked: host.cancel(); onWheel: (wheel) => wheel.accepted = true }
    }
    Rectangle {
        objectName: "view:prompt-card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        height: column.implicitHeight + 32
        color: Theme.colors.surface
        radius: Theme.radius.lg
        border.width: Theme.hairline
        border.color: Theme.colors.border
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 4
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: host.request.title || ""
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.lg
                font.weight: Font.Bold
            }
            Text {
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: host.request.message || ""
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.sm
            }
            Item { width: 1; height: 4 }
            Rectangle {
                width: parent.width
                height: field.implicitHeight + 16
                radius: Theme.radius.md
                color: Theme.colors.surfaceAlt
                border.width: Theme.hairline
                border.color: Theme.colors.border
                TextInput {
                    id: field
                    objectName: "input:prompt"
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
                    color: Theme.colors.text
                    selectionColor: Theme.colors.primaryDim
                    selectByMouse: true
                    font.pixelSize: Theme.font.size.md
                    clip: true
                    onAccepted: host.confirm()
                    Text {
                        anchors.fill: parent
                        visible: field.text === ""
                        text: host.request.placeholder || ""
                        color: Theme.colors.textDim
                        font: field.font
                    }
                }
            }
            Item { width: 1; height: 12 }
            Row {
                anchors.right: parent.right
                spacing: 8
                PromptButton { text: host.request.cancelLabel || "Cancel"; fill: Theme.colors.surfaceAlt; ink: Theme.colors.text; weight: Font.DemiBold; onPress: host.cancel() }
                PromptButton { text: host.request.confirmLabel || "OK"; fill: Theme.colors.primary; ink: Theme.colors.textOnAccent; weight: Font.Bold; onPress: host.confirm() }
            }
        }
    }
}
