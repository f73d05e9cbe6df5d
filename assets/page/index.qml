// The entry document on the app origin (tarvello://app/index.qml). The interface's compiled root lives
// in Qt's resources; this document only places it, and receives the window's initial properties.
import QtQuick

Item {
    id: entry
    objectName: "entry"
}
