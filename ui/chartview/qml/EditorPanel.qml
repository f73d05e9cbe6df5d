// The chart editor's panel under the chart: where the cursor stands (bar, beat, chord, one dot per
// eighth) with its steps, the chord field with its suggestions and the N.C. chip, and a sideways row
// of the bar's marks: meter, repeats and their count, endings, segno, coda, Fine, D.C./D.S.,
// sections, and bars added or deleted. Everything it changes goes through the view's store.
import QtQuick
import Tarvello.Kit
import Tarvello.Tour

Rectangle {
    id: panel
    property QtObject store: null
    property QtObject app: null
    property int focusCounter: 0
    readonly property var cursor: store ? store.cursorBarState : ({})
    readonly property int eighths: cursor.eighths || 8
    readonly property int eighth: cursor.eighth || 0
    // What the field holds: the chord under the cursor (mirrored) or what was typed.
    property bool mirrored: true
    property string typed: ""
    property int highlight: 0
    readonly property var suggestions: !mirrored && typed.trim() !== "" && store ? store.suggestions(typed) : []
    readonly property bool menuOpen: suggestions.length > 0
    signal meterWanted()
    signal leaveWanted()

    objectName: "view:chart-editor"
    color: Theme.colors.surfaceAlt
    implicitHeight: column.implicitHeight + 16
    border.width: Theme.hairline
    border.color: Theme.colors.border

    function mirror() {
        mirrored = true
        typed = ""
        field.text = cursor.label || ""
        highlight = 0
    }
    onCursorChanged: mirror()
    onFocusCounterChanged: field.forceActiveFocus()
    onSuggestionsChanged: if (highlight >= suggestions.length) highlight = 0

    function insertNow() {
        if (!store) return
        store.insertTyped(typed, highlight)
        mirror()
        field.text = ""
    }
    function pick(index) {
        if (!store || index < 0 || index >= suggestions.length) return
        store.insertChord(suggestions[index])
        mirror()
        field.text = ""
    }

    component Step: Tappable {
        id: step
        property string text: ""
        width: Math.max(36, stepText.implicitWidth + 16)
        height: 34
        accessibilityLabel: text
        Rectangle { anchors.fill: parent; radius: Theme.radius.md; color: "transparent"; border.width: 1; border.color: Theme.colors.border }
        Text { id: stepText; anchors.centerIn: parent; text: step.symbol; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
        property string symbol: ""
    }
    component Mark: Tappable {
        id: mark
        property string text: ""
        property string glyph: ""
        property string detail: ""
        property bool lit: false
        accessibilityLabel: text
        width: Math.max(40, markRow.implicitWidth + 20)
        height: 34
        opacity: disabled ? 0.4 : 1
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius.pill
            color: mark.lit ? Theme.colors.primary : "transparent"
            border.width: 1
            border.color: mark.lit ? Theme.colors.primary : Theme.colors.border
        }
        Row {
            id: markRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                visible: mark.glyph !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: mark.glyph
                font.family: panel.store ? panel.store.chartFont : ""
                font.pixelSize: 20
                color: mark.lit ? Theme.colors.textOnAccent : Theme.colors.text
            }
            Text {
                visible: mark.detail !== "" || mark.glyph === ""
                anchors.verticalCenter: parent.verticalCenter
                text: mark.detail !== "" ? mark.detail : mark.text
                font.pixelSize: Theme.font.size.sm
                font.weight: Font.Medium
                color: mark.lit ? Theme.colors.textOnAccent : Theme.colors.text
            }
        }
    }

    Column {
        id: column
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 8

        // Where the cursor stands.
        Row {
            width: parent.width
            spacing: 6
            Step { symbol: "«"; text: "Previous bar"; onPress: panel.store.moveBar(-1) }
            Step { symbol: "‹"; text: "Previous eighth"; onPress: panel.store.moveEighth(-1) }
            Column {
                width: parent.width - 4 * 42 - 4 * 6 - 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "label:chart-editor-position"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: "Bar " + ((panel.cursor.bar || 0) + 1) + "/" + (panel.cursor.barCount || 0) + "  ·  "
                          + (Math.floor(panel.eighth / 2) + 1) + (panel.eighth % 2 === 1 ? "&" : "") + "  ·  "
                          + (panel.cursor.label ? panel.cursor.label : "·")
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.weight: Font.DemiBold
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 5
                    Repeater {
                        model: panel.eighths
                        delegate: Rectangle {
                            required property int index
                            readonly property bool beat: index % 2 === 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: beat ? 9 : 6
                            height: width
                            radius: width / 2
                            color: index === panel.eighth ? Theme.colors.primary : "transparent"
                            border.width: 1
                            border.color: index === panel.eighth ? Theme.colors.primary : Theme.colors.textDim
                        }
                    }
                }
            }
            Step { symbol: "›"; text: "Next eighth"; onPress: panel.store.moveEighth(1) }
            Step { symbol: "»"; text: "Next bar"; onPress: panel.store.moveBar(1) }
        }

        // The chord field.
        Row {
            width: parent.width
            spacing: 8
            Rectangle {
                id: fieldBox
                width: parent.width - ncChip.width - 8
                height: 40
                radius: Theme.radius.sm
                color: Theme.colors.surface
                border.width: Theme.hairline
                border.color: field.activeFocus ? Theme.colors.primary : Theme.colors.border
                TextInput {
                    id: field
                    objectName: "input:chart-chord"
                    anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                    verticalAlignment: TextInput.AlignVCenter
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    selectByMouse: true
                    clip: true
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: field.text === ""
                        text: "Type a chord — C maj7, la-7, sib 7…"
                        color: Theme.colors.textDim
                        font.pixelSize: Theme.font.size.md
                    }
                    onTextEdited: {
                        if (panel.mirrored) {
                            // Typing over the shown chord starts a new text; deleting clears the chord.
                            const shown = panel.cursor.label || ""
                            if (shown !== "" && text.length < shown.length && shown.startsWith(text)) {
                                panel.store.clearAtCursor()
                                text = ""
                                return
                            }
                            const added = shown !== "" && text.startsWith(shown) ? text.slice(shown.length) : text
                            panel.mirrored = false
                            text = added
                        }
                        panel.typed = text
                        panel.highlight = 0
                    }
                    Keys.onPressed: (e) => {
                        const typedText = !panel.mirrored && panel.typed.trim() !== ""
                        const action = panel.store.editorKey(e.key, panel.menuOpen, typedText, true, (e.modifiers & Qt.ShiftModifier) !== 0)
                        if (action === "") return
                        e.accepted = true
                        const n = panel.suggestions.length
                        if (action === "highlightUp") panel.highlight = (panel.highlight + n - 1) % n
                        else if (action === "highlightDown") panel.highlight = (panel.highlight + 1) % n
                        else if (action === "insertHighlighted") panel.insertNow()
                        else if (action === "closeSuggestions" || action === "clearInput") { panel.mirror(); field.text = "" }
                    }
                }
            }
            Mark {
                id: ncChip
                text: "N.C."
                testId: "tap:chart-editor-nc"
                lit: panel.cursor.noChord === true
                onPress: { panel.store.insertNoChord(); panel.mirror() }
            }
        }

        // How far each way of moving on goes, so that chords land where they are meant to.
        Text {
            objectName: "label:chart-editor-hint"
            width: parent.width
            wrapMode: Text.Wrap
            text: "Enter puts the chord in and moves one beat on  ·  ‹ › one eighth  ·  « » one bar"
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }

        // The bar's marks, scrolling sideways.
        Flickable {
            id: marks
            objectName: "view:chart-editor-marks"
            width: parent.width
            height: 36
            contentWidth: marksRow.implicitWidth
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: marksRow
                spacing: 6
                Mark {
                    text: "Time signature"
                    testId: "tap:chart-editor-meter"
                    detail: (panel.cursor.meter || "4/4") + (panel.cursor.grouping && panel.cursor.grouping.length > 1 ? "  " + panel.cursor.grouping.join("+") : "")
                    lit: panel.cursor.declaresMeter === true
                    onPress: panel.meterWanted()
                }
                Mark { text: "Repeat start"; detail: "‖:"; testId: "tap:chart-editor-repeat-start"; lit: panel.cursor.repeatStart === true; onPress: panel.store.toggleRepeatStart() }
                Mark { text: "Repeat end"; detail: ":‖"; testId: "tap:chart-editor-repeat-end"; lit: panel.cursor.repeatEnd === true; onPress: panel.store.toggleRepeatEnd() }
                Mark {
                    text: "Times to play"
                    testId: "tap:chart-editor-times"
                    detail: "×" + (panel.cursor.repeats > 0 ? panel.cursor.repeats : 2)
                    disabled: panel.cursor.repeatEnd !== true
                    lit: panel.cursor.repeats > 0
                    onPress: panel.store.cycleRepeatCount()
                }
                Repeater {
                    model: ["1", "2"]
                    delegate: Mark {
                        required property string modelData
                        text: modelData + "."
                        testId: "tap:chart-editor-ending-" + modelData
                        lit: panel.cursor.ending === modelData
                        onPress: panel.store.toggleEnding(modelData)
                    }
                }
                Mark { text: "Segno"; glyph: "\u{1D10B}"; detail: "Segno"; testId: "tap:chart-editor-segno"; lit: panel.cursor.segno === true; onPress: panel.store.toggleSegno() }
                Mark {
                    text: "Coda"
                    glyph: "\u{1D10C}"
                    testId: "tap:chart-editor-coda"
                    detail: panel.cursor.coda ? "remove" : panel.cursor.codaBars === 0 ? "to Coda" : panel.cursor.codaBars === 1 ? "Coda" : "extra"
                    lit: panel.cursor.coda === true
                    onPress: panel.store.toggleCoda()
                }
                Mark { text: "Fine"; testId: "tap:chart-editor-fine"; lit: panel.cursor.fine === true; onPress: panel.store.toggleFine() }
                Mark {
                    text: "Da capo / Dal segno"
                    testId: "tap:chart-editor-directive"
                    detail: panel.cursor.navText ? panel.cursor.navText : "D.C. / D.S."
                    lit: !!panel.cursor.nav
                    onPress: panel.store.cycleNav()
                }
                Repeater {
                    model: ["A", "B", "C", "D", "i", "v"]
                    delegate: Mark {
                        required property string modelData
                        text: modelData
                        testId: "tap:chart-editor-section-" + modelData
                        lit: panel.cursor.section === modelData
                        onPress: panel.store.toggleSection(modelData)
                    }
                }
                Mark { text: "+ Bar before"; testId: "tap:chart-editor-bar-before"; onPress: panel.store.insertBarBefore() }
                Mark { text: "+ Bar after"; testId: "tap:chart-editor-bar-after"; onPress: panel.store.insertBarAfter() }
                Mark {
                    text: "Delete bar"
                    testId: "tap:chart-editor-bar-delete"
                    disabled: (panel.cursor.barCount || 0) <= 1
                    onPress: panel.store.deleteCursorBar()
                }
            }
        }
    }

    // Suggestions above the field: rows 38 high, four in view, the highlighted one kept in view.
    Rectangle {
        id: menu
        objectName: "view:chart-editor-suggestions"
        visible: panel.menuOpen
        x: 8 + fieldBox.x
        width: fieldBox.width
        height: Math.min(4, panel.suggestions.length) * 38 + 8
        y: -height - 4
        radius: Theme.radius.md
        color: Theme.colors.surface
        border.width: Theme.hairline
        border.color: Theme.colors.border
        ListView {
            id: list
            anchors { fill: parent; margins: 4 }
            clip: true
            model: panel.suggestions
            currentIndex: panel.highlight
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            delegate: Tappable {
                id: row
                required property var modelData
                required property int index
                width: list.width
                height: 38
                testId: "tap:chart-suggestion-" + index
                accessibilityLabel: modelData.label
                onPress: panel.pick(index)
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius.sm
                    color: row.index === panel.highlight ? Theme.colors.surfaceAlt : "transparent"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    text: row.modelData.label
                    font.family: panel.store ? panel.store.chartFont : ""
                    font.pixelSize: 20
                    color: Theme.colors.text
                }
            }
        }
    }
}
