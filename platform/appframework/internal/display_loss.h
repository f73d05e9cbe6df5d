#pragma once
// Losing the display ends the program from inside the libraries: Qt's X11 connection calls exit(1)
// on the main thread, and Xlib, which the GL integration draws through, calls exit(1) on whichever
// thread met the error first. Two exits at once, or static destructors racing the audio and render
// threads that still run, crash; and neither flushes what waits to be written. Armed, Xlib's exit
// becomes a failed call, and an exit that comes before the application has ended emits aboutToQuit
// on the main thread (the flush a quit runs) and then ends the process at once.

class QGuiApplication;

namespace tq::appframework {

// Main thread, once the application exists; again later to run ahead of what was made since.
void armDisplayLossExit(QGuiApplication& app);
// The application has ended on its own: a later exit is the ordinary one.
void disarmDisplayLossExit();

}  // namespace tq::appframework
