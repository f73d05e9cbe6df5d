// The chip that enters and leaves the bulk mode: "Select", or "Cancel" while active.
import QtQuick
import Tarvello.Kit

Chip {
    property bool active: false
    label: active ? "Cancel" : "Select"
    selected: active
}
