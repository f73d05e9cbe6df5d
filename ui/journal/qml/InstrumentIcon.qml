// An instrument's silhouette; pass names through `Instruments.iconName`.
import QtQuick
import Tarvello.Kit
import Tarvello.Journal

InstrumentIconItem {
    property real size: 20
    width: size
    height: size
    color: Theme.colors.text
    enabled: false
}
