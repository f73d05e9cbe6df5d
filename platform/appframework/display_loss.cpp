#include "internal/display_loss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tq::appframework {
namespace {

std::atomic<bool> armed{false};
std::atomic<bool> quitEmitted{false};
std::atomic<bool> exiting{false};
QThread* mainThread = nullptr;

// Runs inside exit(). The handlers registered after this one (statics made later) have already run,
// which is why arming registers it again as the program grows.
void onExit() {
  if (!armed.load() || exiting.exchange(true)) return;
  if (QThread::currentThread() == mainThread && !quitEmitted.load() && QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
  std::fflush(nullptr);
  ::_exit(1);
}

// Xlib's own exit, replaced: the call that met the error fails, and the main thread ends the program.
// Xlib's default handler of the error exits by itself, so it is replaced too.
void keepRunning(void*, void*) {}
int ignoreIoError(void*) { return 0; }

void softenXlibExit(QGuiApplication& app) {
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using ExitHandler = void (*)(void*, void*);
  using SetExitHandler = void (*)(void*, ExitHandler, void*);
  using IoErrorHandler = int (*)(void*);
  using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
  // libX11 1.7 and later; before it Xlib exits as it always did.
  auto setExit = reinterpret_cast<SetExitHandler>(::dlsym(xlib, "XSetIOErrorExitHandler"));
  auto setIoError = reinterpret_cast<SetIoErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
  if (setExit && setIoError) {
    setIoError(ignoreIoError);
    setExit(x11->display(), keepRunning, nullptr);
  }
  ::dlclose(xlib);
}

}  // namespace

void armDisplayLossExit(QGuiApplication& app) {
  if (!armed.exchange(true)) {
    mainThread = app.thread();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { quitEmitted.store(true); });
    softenXlibExit(app);
  }
  // Each registration is kept until the end; a long session re-arms a bounded number of times.
  static int registrations = 0;
  if (registrations < 64 && std::atexit(onExit) == 0) ++registrations;
}

void disarmDisplayLossExit() { armed.store(false); }

}  // namespace tq::appframework
