// A song's study level as a ring: a faint track and an arc from the top, dimmer while low.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

RingItem {
    property real size: 26
    width: size
    height: size
    stroke: 2.5
    fade: true
    color: Theme.colors.primary
    trackColor: Qt.rgba(1, 1, 1, 0.09)
    enabled: false
}
