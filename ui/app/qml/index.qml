// The entry document, served from the asset table on the app origin. It places the compiled root and
// hands it the window's initial properties.
import QtQuick
import Tarvello.App

Root {}
