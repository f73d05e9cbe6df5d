// The colours and register glyphs of lesson statuses, shared by the calendar, the register and
// their sheets.
import QtQuick
import Tarvello.Kit

QtObject {
    function color(status) {
        switch (status) {
        case "done": return Theme.colors.good
        case "no-show": case "excused": return Theme.colors.bad
        case "cancelled-teacher": return Theme.colors.textDim
        default: return Theme.colors.primary
        }
    }
    function glyph(status) {
        switch (status) {
        case "done": return "\u2713"
        case "excused": return "E"
        case "no-show": return "U"
        case "cancelled-teacher": return "\u2014"
        case "makeup": return "\u21BB"
        default: return "\u25CB"
        }
    }
    function glyphColor(status) {
        switch (status) {
        case "done": return Theme.colors.good
        case "excused": case "makeup": return Theme.colors.primary
        case "no-show": return Theme.colors.bad
        default: return Theme.colors.textDim
        }
    }
    function legendText(status) {
        switch (status) {
        case "done": return "held"
        case "excused": return "excused"
        case "no-show": return "missed"
        case "cancelled-teacher": return "called off"
        case "makeup": return "make-up"
        default: return ""
        }
    }
    // From "held" to "holiday", in the legend's order.
    readonly property var legend: [
        { glyph: "\u2713", color: Theme.colors.good, text: "held" },
        { glyph: "E", color: Theme.colors.primary, text: "excused" },
        { glyph: "U", color: Theme.colors.bad, text: "missed" },
        { glyph: "\u2014", color: Theme.colors.textDim, text: "called off" },
        { glyph: "\u21BB", color: Theme.colors.primary, text: "make-up" },
        { glyph: "\u2715", color: Theme.colors.primaryDim, text: "holiday" }]
}
