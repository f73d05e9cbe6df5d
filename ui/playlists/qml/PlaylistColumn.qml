// The playlist column beside the studio: one playlist's backings and originals in order, opened,
// reordered by their grips, linked to a TAB or score and a PDF page, with the book PDF, page
// editing, the menus and pick sheets, and the drop zone that imports dropped audio. The model
// (`app.playlists`) holds every rule; this view shows its state and forwards the gestures.
import QtQuick
import QtQuick.Dialogs
import Tarvello.Kit
import Tarvello.Studio

GlobalFileDropContext {
    id: column
    objectName: "playlist-column"
    property QtObject app: null
    property bool narrow: false
    readonly property QtObject model: app ? app.playlists : null
    readonly property QtObject store: model ? model.store : null
    readonly property bool editing: store !== null && store.editPages
    readonly property real rowHeight: 44
    // The open menu: its anchor and entries; the open pick sheet: its kind and row.
    property Item menuAnchor: null
    property var menuEntries: []
    property string sheetKind: ""
    property var sheetRow: null
    property bool askDelete: false
    property string scoreImportKind: ""
    handler: (files) => { if (model) model.dropFiles(files) }

    function openMenu(anchor, entries) { menuAnchor = anchor; menuEntries = entries }
    function closeMenu() { menuEntries = []; menuAnchor = null }
    function prompt(request, answer) { Overlays.promptText(request, answer) }

    function newPlaylist() {
        prompt({ title: "New playlist", message: "A playlist is a project: its backings, the original and the book PDF.",
                 defaultValue: "", confirmLabel: "Create" }, (text) => { if (text !== null) model.createPlaylist(text) })
    }
    function switchMenu(anchor) {
        const entries = [{ kind: "title", label: "Playlists" }]
        for (const p of model.playlists)
            entries.push({ kind: "item", key: "switch-" + p.id, label: p.title, checked: p.current, onPress: () => model.switchTo(p.id) })
        entries.push({ kind: "sep" })
        entries.push({ kind: "item", key: "new", label: "New playlist\u2026", testID: "menu:playlist-new", onPress: newPlaylist })
        openMenu(anchor, entries)
    }
    function playlistMenu(anchor) {
        const hasBook = !!model.book
        const song = model.song
        openMenu(anchor, [
            { kind: "title", label: "Playlist" },
            { kind: "item", key: "add", label: "Add tracks\u2026", testID: "menu:playlist-add", onPress: pickTracks },
            { kind: "item", key: "book", label: "Book PDF\u2026", hint: hasBook ? "change the book" : "one PDF for the whole playlist",
              testID: "menu:playlist-book", onPress: () => sheetKind = "book" },
            { kind: "item", key: "edit", label: "Edit pages", testID: "menu:playlist-edit-pages",
              onPress: () => { if (model.book) store.editPages = true; else sheetKind = "book" } },
            { kind: "item", key: "rename", label: "Rename", testID: "menu:playlist-rename", onPress: () =>
                prompt({ title: "Rename playlist", defaultValue: model.title, confirmLabel: "Rename" },
                       (text) => { if (text !== null) model.renameCurrent(text) }) },
            { kind: "item", key: "duplicate", label: "Duplicate", testID: "menu:playlist-duplicate", onPress: () => model.duplicateCurrent() },
            { kind: "sep" },
            song ? { kind: "item", key: "song", label: "Journal song: " + song.title, hint: "change", testID: "menu:playlist-song", onPress: () => sheetKind = "song" }
                 : { kind: "item", key: "song", label: "Link to a Journal song\u2026", hint: "optional", dim: true, testID: "menu:playlist-song", onPress: () => sheetKind = "song" },
            { kind: "sep" },
            { kind: "item", key: "delete", label: "Delete playlist\u2026", danger: true, testID: "menu:playlist-delete", onPress: () => askDelete = true }
        ])
    }
    function rowMenu(anchor, row) {
        const entries = [{ kind: "title", label: row.title },
            { kind: "item", key: "open", label: "Open", testID: "menu:row-open", onPress: () => model.openRow(row.itemId) },
            { kind: "item", key: "tab", label: row.hasTab ? "Change the TAB / score\u2026" : "Link a TAB / score\u2026", testID: "menu:row-tab",
              onPress: () => { sheetRow = row; sheetKind = "tab" } }]
        if (row.hasTab) entries.push({ kind: "item", key: "unlink-tab", label: "Unlink the TAB", testID: "menu:row-unlink-tab", onPress: () => model.setRowScore(row.itemId, "") })
        entries.push({ kind: "item", key: "own-pdf", label: "Use another PDF\u2026", hint: "this track only", testID: "menu:row-own-pdf",
                       onPress: () => { sheetRow = row; sheetKind = "ownPdf" } })
        if (row.ownPdf && model.book)
            entries.push({ kind: "item", key: "to-book", label: "Back to the book PDF", testID: "menu:row-to-book", onPress: () => model.setRowPdf(row.itemId, model.book.id, 1) })
        if (row.hasPdf) entries.push({ kind: "item", key: "unlink-pdf", label: "Unlink the PDF", testID: "menu:row-unlink-pdf", onPress: () => model.setRowPdf(row.itemId, "", 0) })
        entries.push({ kind: "sep" })
        entries.push(row.section === "original"
            ? { kind: "item", key: "section", label: "Move to Backings", testID: "menu:row-to-backings", onPress: () => model.setRowSection(row.itemId, "main") }
            : { kind: "item", key: "section", label: "Move to Original", testID: "menu:row-to-original", onPress: () => model.setRowSection(row.itemId, "original") })
        entries.push({ kind: "item", key: "rename", label: "Rename in this playlist", testID: "menu:row-rename", onPress: () =>
            prompt({ title: "Track name", message: "Shown in this playlist only.", defaultValue: row.title, confirmLabel: "Rename" },
                   (text) => { if (text !== null) model.renameRow(row.itemId, text) }) })
        entries.push({ kind: "item", key: "remove", label: "Remove from playlist", danger: true, testID: "menu:row-remove", onPress: () => model.removeRow(row.itemId) })
        openMenu(anchor, entries)
    }

    function pickTracks() { trackDialog.open() }
    function importScore(kind) { scoreImportKind = kind; scoreDialog.open() }
    function sheetRows() {
        if (!model || sheetKind === "") return []
        const kind = sheetKind === "song" ? "song" : sheetKind === "tab" ? "tab" : "pdf"
        const rows = model.pickRows(kind)
        const checkedId = sheetKind === "book" ? (model.book ? model.book.id : "")
                        : sheetKind === "ownPdf" ? (sheetRow ? sheetRow.pdfScoreId : "")
                        : sheetKind === "tab" ? (sheetRow ? sheetRow.scoreId : "")
                        : (model.song ? model.song.id : "")
        const out = []
        const sheet = sheetKind, row = sheetRow
        if (sheetKind === "song" && model.song)
            out.push({ key: "none", label: "No Journal song", sub: "the playlist stays on its own", icon: "", checked: false, onPress: () => model.linkSong("") })
        for (const r of rows) {
            const key = r.key
            r.checked = key === checkedId
            r.onPress = () => pick(sheet, row, key)
            out.push(r)
        }
        return out
    }
    // Runs after the sheet closed: the sheet's kind and row come with the choice.
    function pick(sheet, row, id) {
        if (sheet === "book") model.setBook(id)
        else if (sheet === "ownPdf" && row) model.setRowPdf(row.itemId, id, 1)
        else if (sheet === "tab" && row) model.setRowScore(row.itemId, id)
        else if (sheet === "song") model.linkSong(id)
    }

    PickFileDialog {
        id: trackDialog
        title: "Add tracks"
        fileMode: FileDialog.OpenFiles
        nameFilters: mediaFilters
        onPicked: (files, file) => column.model.addPickedFiles(files)
    }
    PickFileDialog {
        id: scoreDialog
        title: column.scoreImportKind === "tab" ? "Import a TAB or score" : "Import a PDF"
        nameFilters: column.scoreImportKind === "tab" ? ["All files (*)"] : ["PDF (*.pdf)"]
        property string kindThen: ""
        property var rowThen: null
        onPicked: (files, file) => {
            const url = String(file)
            const name = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1))
            const outcome = column.app.scores.importAndHandle(url, name, column.scoreImportKind === "tab" ? "" : "application/pdf")
            const id = column.model.adoptImportedScore(outcome, column.scoreImportKind === "tab" ? "tab" : "pdf")
            if (id !== "") column.pick(kindThen, rowThen, id)
        }
    }

    // The whole column takes dropped files.
    FileDropZone { anchors.fill: parent }

    Column {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 8 }
        spacing: 6
        Item {
            width: parent.width
            height: 26
            Text {
                objectName: "label:playlist-caption"
                anchors { left: parent.left; leftMargin: 2; verticalCenter: parent.verticalCenter }
                text: column.editing ? "Playlist \u00b7 Edit pages" : "Playlist"
                color: Theme.colors.textDim
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
            }
            Tappable {
                testId: "tap:playlist-close"
                accessibilityLabel: "Close the playlist"
                tourAnchor: "playlistClose"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                round: true; size: 24
                onPress: column.store.setColumnOpen(false)
                Rectangle { width: 24; height: 24; radius: 12; color: Theme.colors.surfaceAlt
                    Icon { anchors.centerIn: parent; name: "close"; size: 12; color: Theme.colors.textDim } }
            }
        }

        // No playlist yet.
        Column {
            visible: column.model !== null && !column.model.hasPlaylist
            width: parent.width
            spacing: 8
            topPadding: 12
            Text { objectName: "label:playlist-empty"; width: parent.width; text: "No playlists yet"; color: Theme.colors.text; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "A playlist is a project: the backing tracks, the original and the book PDF, in the order you practise them."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            Tappable {
                testId: "tap:playlist-new"
                accessibilityLabel: "New playlist"
                tourAnchor: "playlistNew"
                width: newLabel.implicitWidth + 24
                height: 32
                onPress: column.newPlaylist()
                Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: Theme.colors.primary
                    Text { id: newLabel; anchors.centerIn: parent; text: "New playlist"; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.sm; font.weight: Font.Bold } }
            }
        }

        // Title block.
        Item {
            visible: column.model !== null && column.model.hasPlaylist
            width: parent.width
            height: 30
            Text {
                objectName: "label:playlist-title"
                anchors { left: parent.left; leftMargin: 2; right: titleButtons.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
                text: column.model ? column.model.title : ""
                elide: Text.ElideRight
                color: Theme.colors.text
                font.pixelSize: Theme.font.size.md
                font.weight: Font.Bold
            }
            Row {
                id: titleButtons
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 4
                Tappable {
                    visible: column.editing
                    testId: "tap:playlist-done"
                    accessibilityLabel: "Done"
                    width: doneText.implicitWidth + 16; height: 26
                    onPress: column.store.editPages = false
                    Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: Theme.colors.primary
                        Text { id: doneText; anchors.centerIn: parent; text: "Done"; color: Theme.colors.textOnAccent; font.pixelSize: Theme.font.size.xs; font.weight: Font.Bold } }
                }
                Tappable {
                    id: switchButton
                    visible: !column.editing
                    testId: "tap:playlist-switch"
                    accessibilityLabel: "Switch playlist"
                    tourAnchor: "playlistSwitch"
                    round: true; size: 26
                    onPress: column.switchMenu(switchButton)
                    Text { anchors.centerIn: parent; text: "\u2304"; color: Theme.colors.textDim; font.pixelSize: 16 }
                }
                Tappable {
                    id: menuButton
                    visible: !column.editing
                    testId: "tap:playlist-menu"
                    accessibilityLabel: "Playlist menu"
                    tourAnchor: "playlistMenu"
                    round: true; size: 26
                    onPress: column.playlistMenu(menuButton)
                    Icon { name: "dots"; size: 16; color: Theme.colors.textDim }
                }
            }
        }
        Text {
            objectName: "label:playlist-summary"
            visible: column.model !== null && column.model.hasPlaylist
            leftPadding: 2
            width: parent.width
            text: column.model ? column.model.summary : ""
            elide: Text.ElideRight
            color: Theme.colors.textDim
            font.pixelSize: Theme.font.size.xs
        }
        Tappable {
            id: bookLine
            visible: column.model !== null && column.model.hasPlaylist && !!column.model.book
            testId: "tap:playlist-book"
            accessibilityLabel: "Book PDF"
            width: parent.width
            height: 28
            hitSlop: 0
            onPress: column.editing ? column.sheetKind = "book" : column.model.openBookAt(1)
            Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: Qt.rgba(1, 1, 1, 0.04) }
            Row {
                anchors { left: parent.left; leftMargin: 6; right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                spacing: 6
                Text { text: "PDF"; color: Theme.colors.primary; font.pixelSize: 10; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: Math.max(20, parent.width - 30 - pagesText.implicitWidth - (changeText.visible ? changeText.implicitWidth + 6 : 0) - 18)
                    text: column.model && column.model.book ? column.model.book.title : ""
                    elide: Text.ElideRight
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.xs
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text { id: pagesText; text: column.model && column.model.book && column.model.book.pages > 0 ? column.model.book.pages + " pp" : ""; color: Theme.colors.textDim; font.pixelSize: 11; anchors.verticalCenter: parent.verticalCenter }
                Text { id: changeText; visible: column.editing; text: "Change\u2026"; color: Theme.colors.primary; font.pixelSize: 11; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    Flickable {
        id: list
        objectName: "playlist-rows"
        visible: column.model !== null && column.model.hasPlaylist
        anchors { left: parent.left; right: parent.right; top: header.bottom; topMargin: 6; bottom: footer.top; bottomMargin: 6 }
        clip: true
        contentHeight: rows.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: !mainSection.dragging && !originalSection.dragging
        Column {
            id: rows
            width: list.width
            Text {
                visible: column.model !== null && column.model.mainModel.count === 0 && column.model.originalModel.count === 0
                width: parent.width
                wrapMode: Text.Wrap
                topPadding: 10
                text: "Add the backing tracks of this project \u2014 and the original. Several at once is fine."
                color: Theme.colors.textDim
                font.pixelSize: Theme.font.size.xs
            }
            PlaylistSection { id: mainSection; rowsModel: column.model ? column.model.mainModel : null }
            Text {
                objectName: "label:playlist-original"
                visible: column.model !== null && column.model.originalModel.count > 0
                text: "Original"
                topPadding: 10
                bottomPadding: 4
                leftPadding: 2
                color: Theme.colors.textDim
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
            }
            PlaylistSection { id: originalSection; rowsModel: column.model ? column.model.originalModel : null }
        }
    }

    Column {
        id: footer
        visible: column.model !== null && column.model.hasPlaylist
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 10 }
        spacing: 6
        Tappable {
            id: addButton
            visible: !column.editing
            testId: "tap:playlist-add-tracks"
            accessibilityLabel: column.model ? column.model.addLabel : "Add tracks\u2026"
            tourAnchor: "playlistAdd"
            disabled: column.model !== null && column.model.importing
            width: parent.width
            height: 34
            hitSlop: 0
            onPress: column.pickTracks()
            Rectangle { anchors.fill: parent; radius: Theme.radius.sm; color: "transparent"; border.width: 1; border.color: Theme.colors.primaryDim
                Text { anchors.centerIn: parent; text: column.model ? column.model.addLabel : ""; color: Theme.colors.primary; font.pixelSize: Theme.font.size.sm; font.weight: Font.DemiBold } }
        }
        Text {
            objectName: "label:playlist-footer"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            // The page-editing line is wider than a narrow column.
            wrapMode: Text.WordWrap
            textFormat: Text.StyledText
            text: column.editing ? "Type the book page for each track \u00b7 <font color=\"" + Theme.colors.primary + "\">Tab</font> = next row"
                                 : "or drop audio files here"
            color: Theme.colors.textDim
            font.pixelSize: 11
        }
    }

    // One section's rows, dragged by their grips within the section.
    component PlaylistSection: Item {
        id: section
        // The section's rows (a PlaylistRowsModel): delegates stay with their places as rows change.
        property var rowsModel: null
        readonly property int count: rowsModel ? rowsModel.count : 0
        readonly property int revision: rowsModel ? rowsModel.revision : 0
        property int dragIndex: -1
        property real dragOffset: 0
        readonly property bool dragging: dragIndex >= 0
        readonly property int targetIndex: dragIndex < 0 ? -1
            : Math.max(0, Math.min(count - 1, dragIndex + Math.round(dragOffset / column.rowHeight)))
        width: parent ? parent.width : 0
        height: count * column.rowHeight
        implicitHeight: height
        // Only the rows in view and a chunk around them are made, so a playlist of thousands of songs
        // costs what a screenful does; the window moves a chunk at a time.
        readonly property int chunkRows: 25
        readonly property int firstShown: {
            const top = Math.floor((list.contentY - section.y) / column.rowHeight)
            return Math.max(0, (Math.floor(top / chunkRows) - 1) * chunkRows)
        }
        readonly property int endShown: {
            const bottom = Math.ceil((list.contentY + list.height - section.y) / column.rowHeight)
            return Math.max(0, Math.min(count, (Math.floor(bottom / chunkRows) + 2) * chunkRows))
        }
        readonly property var shownRows: {
            const out = []
            for (let i = firstShown; i < endShown && i < count; ++i) out.push(i)
            return out
        }
        function fieldAt(i) {
            for (let k = 0; k < repeater.count; ++k) {
                const item = repeater.itemAt(k)
                if (item && item.rowIndex === i) return item.field
            }
            return null
        }
        Repeater {
            id: repeater
            model: section.shownRows
            delegate: PlaylistRow {
                required property int modelData
                row: section.revision >= 0 ? section.rowsModel.get(modelData) : ({})
                rowIndex: modelData
                owner: section
            }
        }
    }

    component PlaylistRow: Item {
        id: rowItem
        property var row: ({})
        property int rowIndex: 0
        property Item owner: null
        readonly property bool dragged: owner && owner.dragIndex === rowIndex
        readonly property real shift: {
            if (!owner || owner.dragIndex < 0 || dragged) return 0
            const s = owner.dragIndex, t = owner.targetIndex
            if (s < t && rowIndex > s && rowIndex <= t) return -column.rowHeight
            if (t < s && rowIndex >= t && rowIndex < s) return column.rowHeight
            return 0
        }
        readonly property Item field: pageField
        readonly property bool hovered: hover.hovered
        objectName: "playlist-row-" + rowIndex + "-" + (row.section || "main")
        width: owner ? owner.width : 0
        height: column.rowHeight
        y: rowIndex * column.rowHeight + (dragged ? owner.dragOffset : shift)
        z: dragged ? 2 : 0
        HoverHandler { id: hover }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            radius: Theme.radius.sm
            color: rowItem.row.playing ? Qt.rgba(0.886, 0.639, 0.235, 0.14) : rowItem.dragged ? Theme.colors.surfaceAlt
                 : rowItem.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        }
        Tappable {
            id: rowPress
            testId: "tap:playlist-row-" + (rowItem.row.number || 0)
            accessibilityLabel: rowItem.row.title || ""
            anchors.fill: parent
            implicitWidth: 0
            implicitHeight: 0
            hitSlop: 0
            disabled: column.editing
            onPress: column.model.openRow(rowItem.row.itemId)
        }
        Item {
            id: grip
            objectName: "playlist-grip-" + rowItem.rowIndex
            visible: !column.editing
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 18
            Grid {
                anchors.centerIn: parent
                columns: 2
                spacing: 3
                Repeater { model: 6; Rectangle { width: 3; height: 3; radius: 1.5; color: Theme.colors.textDim } }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.SizeVerCursor
                preventStealing: true
                property real startY: 0
                onPressed: (mouse) => { startY = mapToItem(rowItem.owner, mouse.x, mouse.y).y; rowItem.owner.dragOffset = 0; rowItem.owner.dragIndex = rowItem.rowIndex }
                onPositionChanged: (mouse) => { if (pressed) rowItem.owner.dragOffset = mapToItem(rowItem.owner, mouse.x, mouse.y).y - startY }
                onReleased: {
                    const s = rowItem.owner.dragIndex, t = rowItem.owner.targetIndex, id = rowItem.row.itemId
                    rowItem.owner.dragIndex = -1
                    rowItem.owner.dragOffset = 0
                    if (s >= 0 && t !== s) column.model.moveRow(id, t)
                }
                onCanceled: { rowItem.owner.dragIndex = -1; rowItem.owner.dragOffset = 0 }
            }
        }
        Text {
            id: number
            anchors { left: grip.right; verticalCenter: parent.verticalCenter }
            width: 30
            text: rowItem.row.playing ? "\u25b8 " + rowItem.row.number : String(rowItem.row.number)
            color: rowItem.row.playing ? Theme.colors.primary : Theme.colors.textDim
            font.pixelSize: 11
            font.family: Theme.font.tnum
        }
        Text {
            anchors { left: number.right; right: badges.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
            text: rowItem.row.title || ""
            elide: Text.ElideRight
            color: rowItem.row.playing ? Theme.colors.primary : Theme.colors.text
            font.pixelSize: Theme.font.size.sm
        }
        Row {
            id: badges
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            spacing: 6
            Text { visible: !column.editing && !!rowItem.row.hasTab; text: "TAB"; color: Theme.colors.textDim; font.pixelSize: 10; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
            Text {
                visible: !column.editing && (rowItem.row.badge || "") !== ""
                text: rowItem.row.badge || ""
                color: rowItem.row.onBook && rowItem.row.playing && column.app && column.app.desktopLayout.studioPanel === "score" ? Theme.colors.primary : Theme.colors.textDim
                font.pixelSize: 11
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !column.editing && !column.narrow && !rowItem.hovered && (rowItem.row.durationText || "") !== ""
                text: rowItem.row.durationText || ""
                color: Theme.colors.textDim
                font.pixelSize: 11
                font.family: Theme.font.tnum
                anchors.verticalCenter: parent.verticalCenter
            }
            Tappable {
                id: more
                visible: !column.editing && rowItem.hovered
                testId: "tap:playlist-row-more-" + (rowItem.row.number || 0)
                accessibilityLabel: "More"
                round: true; size: 24
                anchors.verticalCenter: parent.verticalCenter
                onPress: column.rowMenu(more, rowItem.row)
                Icon { name: "dots"; size: 14; color: Theme.colors.textDim }
            }
            // Page editing: the book page, or the own PDF's page (dashed).
            Rectangle {
                visible: column.editing
                width: fieldLabel.implicitWidth + 48
                height: 28
                radius: Theme.radius.sm
                color: Theme.colors.bg
                border.width: 1
                border.color: pageField.activeFocus ? Theme.colors.primary : Theme.colors.border
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: fieldLabel
                    anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                    text: rowItem.row.ownPdf ? "own PDF p." : "p."
                    font.italic: !!rowItem.row.ownPdf
                    color: Theme.colors.textDim
                    font.pixelSize: 11
                }
                TextInput {
                    id: pageField
                    objectName: "playlist-page-" + rowItem.rowIndex + "-" + (rowItem.row.section || "main")
                    anchors { left: fieldLabel.right; leftMargin: 3; right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                    color: Theme.colors.text
                    font.pixelSize: Theme.font.size.sm
                    font.family: Theme.font.tnum
                    selectByMouse: true
                    property bool saving: false
                    text: stored
                    // The delegate stays as rows change under it: an edited field follows its row again.
                    onStoredChanged: if (!activeFocus) text = stored
                    onTextEdited: {
                        const digits = column.model.pageDigits(text)
                        if (digits !== text) text = digits
                        if (!rowItem.row.ownPdf && Number(digits) > 0) column.model.openBookAt(Number(digits))
                    }
                    onActiveFocusChanged: {
                        if (activeFocus) {
                            column.store.setFocusItem(rowItem.row.itemId)
                            if (!rowItem.row.ownPdf) column.model.openBookAt(rowItem.row.onBook && rowItem.row.page ? rowItem.row.page : 1)
                        } else save()
                    }
                    readonly property string stored: rowItem.row.page !== undefined && rowItem.row.page !== null
                        && (rowItem.row.onBook || rowItem.row.ownPdf) ? String(rowItem.row.page) : ""
                    // Only a changed page is written; the focused row is kept in the store.
                    function save() {
                        const digits = column.model.pageDigits(text)
                        if (digits === stored || (digits === "" && stored === "") || Number(digits) === Number(stored) && digits !== "") return
                        if (rowItem.row.ownPdf) column.model.saveOwnPage(rowItem.row.itemId, digits)
                        else column.model.saveBookPage(rowItem.row.itemId, digits)
                    }
                    function step(delta) {
                        const next = rowItem.owner.fieldAt(rowItem.rowIndex + delta)
                        const nextRow = rowItem.owner.rowsModel.get(rowItem.rowIndex + delta)
                        if (next && nextRow) { column.store.setFocusItem(nextRow.itemId); next.forceActiveFocus() }
                        save()
                    }
                    Component.onCompleted: if (column.editing && column.store.focusItemId === rowItem.row.itemId) Qt.callLater(() => pageField.forceActiveFocus())
                    Keys.onReturnPressed: step(1)
                    Keys.onEnterPressed: step(1)
                    Keys.onTabPressed: step(1)
                    Keys.onBacktabPressed: step(-1)
                }
            }
        }
    }

    PopMenu {
        visible: column.menuEntries.length > 0
        anchor: column.menuAnchor
        entries: column.menuEntries
        onClose: column.closeMenu()
    }
    PickSheet {
        visible: column.sheetKind !== ""
        title: column.sheetKind === "book" ? "Book PDF" : column.sheetKind === "ownPdf" ? "Use another PDF"
             : column.sheetKind === "tab" ? "Link a TAB / score" : "Link to a Journal song"
        subtitle: column.sheetKind === "book" ? "One PDF for the whole playlist \u2014 then type the page of each track."
                : column.sheetKind === "song" ? "Optional. Backings added from now on are filed under that song."
                : "For \u00ab" + (column.sheetRow ? column.sheetRow.title : "") + "\u00bb only."
        action: ((kind, row) => kind === "song" || kind === "" ? null
              : { label: kind === "tab" ? "Import a TAB or score\u2026" : "Import a PDF\u2026",
                  onPress: () => { scoreDialog.kindThen = kind; scoreDialog.rowThen = row; column.importScore(kind === "tab" ? "tab" : "pdf") } })(column.sheetKind, column.sheetRow)
        rows: visible ? column.sheetRows() : []
        empty: column.sheetKind === "song" ? "No songs in the Journal yet." : column.sheetKind === "tab" ? "No TABs or scores in the library yet." : "No PDFs in the library yet."
        onClose: { column.sheetKind = ""; column.sheetRow = null }
    }
    ConfirmDialog {
        visible: column.askDelete
        title: "Delete playlist?"
        message: "\u00ab" + (column.model ? column.model.title : "") + "\u00bb goes away. Its backing tracks stay in the app, with their links."
        confirmLabel: "Delete"
        destructive: true
        onConfirm: { column.askDelete = false; column.model.deleteCurrent() }
        onCancel: column.askDelete = false
    }
}
