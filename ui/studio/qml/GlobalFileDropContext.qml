// Collects the drops of every FileDropZone inside it: `handler` gets [{path, name}] for each drop
// made on a zone that no context further in takes over.
import QtQuick

Item {
    id: context
    property var handler: null
    readonly property bool isFileDropContext: true
}
