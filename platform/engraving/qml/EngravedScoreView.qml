import QtQuick
import Tarvello.Engraving

// The engraved systems in a list that creates only the ones in view; each system is painted once
// into its own texture and then only moved while the list scrolls.
ListView {
  id: view
  required property ScoreEngraving engraving
  clip: true
  boundsBehavior: Flickable.StopAtBounds
  model: view.engraving.systemCount
  reuseItems: false
  delegate: EngravedSystem {
    required property int index
    engraving: view.engraving
    system: index
    width: view.engraving.revision >= 0 ? view.engraving.width : 0
    height: view.engraving.revision >= 0 ? view.engraving.systemHeight(index) : 0
  }
  onWidthChanged: view.engraving.width = view.width
  Component.onCompleted: view.engraving.width = view.width
}
