// One block of a plan: its type (a built-in kind or one of the user's own), its song and section or
// its name, its minutes and a note. The song picker takes the sheet's place while it is open.
import QtQuick
import Tarvello.Kit
import Tarvello.Devices
import Tarvello.Journal
import Tarvello.Tour

Item {
    id: sheet
    property bool open: false
    property QtObject app: null
    property var block: null
    property int index: -1
    property int count: 0
    property var songs: []
    property var sectionsOf: ({})
    signal save(var block)
    signal remove()
    signal close()

    readonly property QtObject tour: app ? app.tour || null : null
    readonly property bool tourOn: tour !== null && tour.phase !== "idle"

    function t(key, fallback, values) { return Strings.t(key, fallback, values || {}) }
    function present(v) { return v !== undefined && v !== null && v !== "" }

    property string kind: "warmup"
    property string name: ""
    property string pieceId: ""
    property string sectionId: ""
    property int minutes: 15
    property string note: ""
    property bool menuOpen: false
    property bool picking: false
    property bool padOpen: false
    property bool addingType: false

    // The block may arrive on the same turn as the opening: read it once both have.
    function reset() {
        const b = block
        kind = b ? PlanRules.blockKind(b) : "warmup"
        name = b && present(b.label) ? String(b.label) : ""
        pieceId = b && present(b.pieceId) ? String(b.pieceId) : ""
        sectionId = b && present(b.pieceId) && present(b.sectionId) ? String(b.sectionId) : ""
        minutes = PlanRules.clampMinutes(b && b.minutes !== undefined ? Number(b.minutes) : 15)
        note = b && present(b.note) ? String(b.note) : ""
        menuOpen = false; picking = false; padOpen = false; addingType = false
        nameInput.value = name
        noteInput.value = note
    }
    onOpenChanged: {
        if (open) Qt.callLater(sheet.reset)
        if (tourOn) tour.setSignal("blockSheet", open)
    }
    Component.onDestruction: if (tourOn && open) tour.setSignal("blockSheet", false)
    onMenuOpenChanged: if (tourOn) tour.setSignal("typeMenu", menuOpen)
    onPadOpenChanged: if (tourOn) tour.setSignal("minutesPad", padOpen)
    onKindChanged: if (tourOn) tour.setSignal("blockKind", kind)

    readonly property var userTypes: app && app.settings ? app.settings.planBlockKinds : []
    readonly property bool isSong: kind === "song"
    function song(id) {
        for (const s of songs) if (s.id === id) return s
        return null
    }
    readonly property var chosenSong: isSong && pieceId !== "" ? song(pieceId) : null
    readonly property var sections: chosenSong && sectionsOf[pieceId] ? sectionsOf[pieceId] : []
    function tempoLine(s) {
        const cur = s.currentBpm !== null && s.currentBpm !== undefined ? String(s.currentBpm) : "\u2014"
        return (present(s.composer) ? s.composer + " \u00b7 " : "") + "\u2669 " + cur + " \u2192 " + s.targetBpm
    }
    function chooseKind(k) {
        menuOpen = false
        if (k === "warmup" && tour && tour.atBeatId("warmup")) { kind = k; name = TourDemo.warmupLabel; nameInput.value = name; return }
        if (k === kind && name === PlanRules.kindLabel(k)) return
        name = PlanRules.nameAfterKind(name, k)
        kind = k
        nameInput.value = name
    }
    function chooseType(typeName) {
        menuOpen = false
        kind = "custom"
        name = typeName
        nameInput.value = name
    }
    // The planner's requests for the sheet's controls, after the fields have been read from the block.
    function obey(f) { Qt.callLater(function() { sheet.obeyNow(f) }) }
    function obeyNow(f) {
        if (!open) return
        if (f.openMinutesPad !== undefined) {
            if (typeof f.openMinutesPad === "number") minutes = PlanRules.clampMinutes(f.openMinutesPad)
            padOpen = true
        }
        if (f.closePad === true) padOpen = false
        if (f.openTypeMenu !== undefined) menuOpen = f.openTypeMenu === true
        if (present(f.setKind)) chooseKind(String(f.setKind))
        if (f.saveBlock === true && !(isSong && pieceId === "")) save(result())
    }
    function result() {
        return PlanRules.blockFromSheet(block, { kind: kind, name: name, pieceId: pieceId, sectionId: sectionId, minutes: minutes, note: note })
    }

    AdaptiveSheet {
    id: panel
    objectName: "sheet:plan-block"
    tourSurface: "plan-block"
    visible: sheet.open
    title: sheet.picking ? sheet.t("plan.pickSong", "Song for this block")
                         : sheet.block ? sheet.t("plan.editBlock", "Edit block") : sheet.t("plan.newBlock", "New block")
    maxHeightPct: sheet.picking ? 72 : 88
    desktopWidth: 460
    avoidKeyboard: true
    onClose: sheet.picking ? sheet.picking = false : sheet.close()

    // The type field and its menu.
    Column {
        visible: !sheet.picking
        width: parent ? parent.width : 400
        spacing: 10
        Text { text: sheet.t("plan.type", "Type"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        Rectangle {
            objectName: "tap:block-type"
            width: parent.width
            height: 48
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            Tour.anchor: "bsType"
            Row {
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                spacing: 10
                Icon { anchors.verticalCenter: parent.verticalCenter; name: PlanRules.kindIcon(sheet.kind); size: 20; color: Theme.colors.primary }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.kind === "custom" && sheet.name.trim() !== "" ? sheet.name : PlanRules.kindLabel(sheet.kind)
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.md
                }
            }
            Text { anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter } text: sheet.menuOpen ? "\u25b4" : "\u25be"; color: Theme.colors.textDim }
            PressArea { onActivated: sheet.menuOpen = !sheet.menuOpen }
        }
        Rectangle {
            visible: sheet.menuOpen
            width: parent.width
            height: menu.implicitHeight + 8
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            border.color: Theme.colors.border
            Column {
                id: menu
                y: 4
                width: parent.width
                Repeater {
                    model: ["warmup", "improvisation", "technique", "song", "sightreading"]
                    delegate: Item {
                        required property string modelData
                        objectName: "tap:block-type-" + modelData
                        width: menu.width
                        height: 42
                        Tour.anchor: modelData === "warmup" ? "bsMenuWarmup" : modelData === "song" ? "bsMenuSong" : ""
                        Tour.anchorEnabled: modelData === "warmup" || modelData === "song"
                        Row {
                            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                            spacing: 10
                            Icon { anchors.verticalCenter: parent.verticalCenter; name: PlanRules.kindIcon(modelData); size: 18; color: Theme.colors.primary }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: PlanRules.kindLabel(modelData); color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                        }
                        Icon { visible: sheet.kind === modelData; anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter } name: "check"; size: 16; color: Theme.colors.primary }
                        PressArea { onActivated: sheet.chooseKind(modelData) }
                    }
                }
                Text {
                    visible: sheet.userTypes.length > 0
                    leftPadding: 14; topPadding: 8; bottomPadding: 4
                    text: sheet.t("plan.yourTypes", "Your types")
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.xs
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: sheet.userTypes
                    delegate: Item {
                        required property string modelData
                        objectName: Kit.id("tap", "block-type-user-" + modelData)
                        width: menu.width
                        height: 42
                        Row {
                            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                            spacing: 10
                            Icon { anchors.verticalCenter: parent.verticalCenter; name: "pencil"; size: 18; color: Theme.colors.primary }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: modelData; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                        }
                        PressArea { onActivated: sheet.chooseType(modelData) }
                        Icon {
                            visible: sheet.kind === "custom" && sheet.name.toLowerCase() === modelData.toLowerCase()
                            anchors { right: removeType.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            name: "check"; size: 16; color: Theme.colors.primary
                        }
                        Tappable {
                            id: removeType
                            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                            width: 32; height: 32
                            accessibilityLabel: sheet.t("plan.removeType", "Remove \"{{name}}\"", { name: modelData })
                            onPress: if (sheet.app && sheet.app.planner) sheet.app.planner.removeBlockType(modelData)
                            Icon { anchors.centerIn: parent; name: "close"; size: 14; color: Theme.colors.textDim }
                        }
                    }
                }
                Item {
                    width: menu.width
                    height: 46
                    Text {
                        visible: !sheet.addingType
                        objectName: "tap:block-type-new"
                        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                        text: "+ " + sheet.t("plan.newType", "New type")
                        color: Theme.colors.primary
                        font.pixelSize: Theme.font.size.md
                        PressArea { onActivated: sheet.addingType = true }
                    }
                    Input {
                        id: typeInput
                        visible: sheet.addingType
                        anchors { left: parent.left; leftMargin: 10; right: addType.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        placeholder: sheet.t("plan.newTypePlaceholder", "Name a type")
                        onChangeText: (text) => { if (text.length > 80) value = text.slice(0, 80) }
                    }
                    Chip {
                        id: addType
                        visible: sheet.addingType
                        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                        label: sheet.t("plan.addType", "Add")
                        onPress: {
                            const typed = typeInput.value.trim()
                            sheet.addingType = false
                            typeInput.value = ""
                            if (typed === "") return
                            if (sheet.app && sheet.app.planner) sheet.app.planner.addBlockType(typed)
                            sheet.chooseType(typed)
                        }
                    }
                }
            }
        }

        // The song, or the exercise's name.
        Text { text: sheet.isSong ? sheet.t("plan.kindSong", "Song") : sheet.t("plan.blockName", "Name"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        Rectangle {
            visible: sheet.isSong
            objectName: "tap:block-song"
            width: parent.width
            height: 56
            radius: Theme.radius.md
            color: Theme.colors.surfaceAlt
            Tour.anchor: "bsSongField"
            Column {
                anchors { left: parent.left; leftMargin: 14; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                spacing: 2
                Text {
                    width: parent.width
                    text: sheet.chosenSong ? sheet.chosenSong.title : sheet.t("plan.chooseSong", "Choose a song")
                    elide: Text.ElideRight
                    color: sheet.chosenSong ? Theme.colors.text : Theme.colors.textDim
                    font.pixelSize: Theme.font.size.md
                }
                Text {
                    visible: !!sheet.chosenSong
                    width: parent.width
                    text: sheet.chosenSong ? sheet.tempoLine(sheet.chosenSong) : ""
                    elide: Text.ElideRight
                    color: Theme.colors.textDim
                    font.pixelSize: Theme.font.size.sm
                }
            }
            PressArea { onActivated: sheet.picking = true }
        }
        Input {
            id: nameInput
            visible: !sheet.isSong
            width: parent.width
            placeholder: sheet.t("plan.blockNamePlaceholder", "Name this exercise")
            onChangeText: (text) => { sheet.name = text.length > 80 ? text.slice(0, 80) : text; if (text.length > 80) value = sheet.name }
        }
        Text {
            visible: sheet.isSong && sheet.sections.length > 0
            text: sheet.t("plan.section", "Section")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.sm
            font.weight: Font.DemiBold
        }
        Flow {
            visible: sheet.isSong && sheet.sections.length > 0
            width: parent.width
            spacing: 8
            Chip { label: sheet.t("plan.wholeSong", "Whole song"); selected: sheet.sectionId === ""; onPress: sheet.sectionId = "" }
            Repeater {
                model: sheet.sections
                delegate: Chip {
                    required property var modelData
                    label: modelData.name
                    selected: sheet.sectionId === modelData.id
                    onPress: sheet.sectionId = modelData.id
                }
            }
        }

        // Minutes.
        Text { text: sheet.t("plan.blockMinutes", "Minutes"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        Row {
            width: parent.width
            spacing: 14
            Tappable {
                testId: "tap:block-minutes"
                accessibilityLabel: sheet.t("plan.blockMinutes", "Minutes")
                tourAnchor: "bsMinutes"
                width: minutesText.implicitWidth + 8
                height: 52
                onPress: {
                    if (sheet.tour && sheet.tour.atBeatId("minutes")) sheet.minutes = 10
                    sheet.padOpen = true
                }
                Text { id: minutesText; anchors.verticalCenter: parent.verticalCenter; text: sheet.minutes; color: Theme.colors.primary; font.pixelSize: 40; font.weight: Font.Light }
            }
            Flow {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - minutesText.implicitWidth - 30
                spacing: 8
                Repeater {
                    model: [5, 10, 15, 20, 30]
                    delegate: Chip {
                        required property int modelData
                        label: String(modelData)
                        selected: sheet.minutes === modelData
                        onPress: sheet.minutes = modelData
                    }
                }
            }
        }

        // Notes.
        Text { text: sheet.t("plan.blockNote", "Notes"); color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
        Input {
            id: noteInput
            width: parent.width
            multiline: true
            placeholder: sheet.t("plan.blockNotePlaceholder", "One line to yourself")
            onChangeText: (text) => { sheet.note = text.length > 240 ? text.slice(0, 240) : text; if (text.length > 240) value = sheet.note }
        }

        PrimaryButton {
            objectName: "tap:save-block"
            width: parent.width
            filled: true
            label: sheet.t("plan.saveBlock", "Save block")
            disabled: sheet.isSong && sheet.pieceId === ""
            tourAnchor: "bsSave"
            onPress: sheet.save(sheet.result())
        }
        Tappable {
            visible: sheet.block !== null
            accessibilityLabel: sheet.t("plan.removeBlock", "Remove block")
            anchors.horizontalCenter: parent.horizontalCenter
            width: removeText.implicitWidth + 16
            height: 36
            onPress: sheet.remove()
            Text { id: removeText; anchors.centerIn: parent; text: sheet.t("plan.removeBlock", "Remove block"); color: Theme.colors.bad; font.pixelSize: Theme.font.size.md }
        }
    }

    // The song picker.
    Column {
        visible: sheet.picking
        width: parent ? parent.width : 400
        spacing: 0
        Text {
            visible: sheet.songs.length === 0
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.t("plan.noSongs", "No songs in your journal yet \u2014 add one from the Journal, or pick a free exercise instead.")
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.md
        }
        Repeater {
            model: sheet.songs
            delegate: Item {
                required property var modelData
                objectName: Kit.id("tap", "block-song-" + modelData.id)
                width: parent ? parent.width : 400
                height: 56
                Tour.anchor: modelData.id === TourDemo.songId ? "pickBlackbird" : ""
                Tour.anchorEnabled: modelData.id === TourDemo.songId
                Rectangle {
                    id: radio
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18; height: 18; radius: 9
                    color: "transparent"
                    border.width: 2
                    border.color: sheet.pieceId === modelData.id ? Theme.colors.primary : Theme.colors.border
                    Rectangle { visible: sheet.pieceId === modelData.id; anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: Theme.colors.primary }
                }
                Column {
                    anchors { left: radio.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    Text { width: parent.width; text: modelData.title; elide: Text.ElideRight; color: Theme.colors.text; font.pixelSize: Theme.font.size.md }
                    Text { width: parent.width; text: sheet.tempoLine(modelData); elide: Text.ElideRight; color: Theme.colors.textDim; font.pixelSize: Theme.font.size.sm }
                }
                PressArea {
                    onActivated: {
                        if (sheet.pieceId !== modelData.id) sheet.sectionId = ""
                        sheet.pieceId = modelData.id
                        sheet.picking = false
                    }
                }
            }
        }
    }

    }

    NumPadModal {
        visible: sheet.open && sheet.padOpen
        title: sheet.t("plan.blockMinutes", "Minutes")
        initial: String(sheet.minutes)
        maxLen: 3
        replaceOnType: true
        onSubmit: (text) => {
            sheet.padOpen = false
            if (/^\d+$/.test(text)) sheet.minutes = PlanRules.clampMinutes(Number(text))
        }
        onClose: sheet.padOpen = false
    }
}
