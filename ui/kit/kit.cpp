/*
 * Gives QML its helpers: action ids, tour state, glyph names, outline paths, the last used file
 * folder and the density metrics. Each engine gets its own KitControls, while the remembered
 * folder and the chosen theme are file-level variables that all of them read. Changes to these are
 * signalled on the shared object, and an object constructed after it passes the signals on to its
 * own listeners. registerKitTypes makes the helpers and the kit's items known to QML, so it has to
 * run before QML imports them.
 */
#include "kit/kit.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QQmlEngine>

#include "foundation/action_id.h"
#include "kit/hold_repeat.h"
#include "kit/icons.h"
#include "kit/overlays.h"
#include "kit/field_editors.h"
#include "kit/glass_outlines.h"
#include "kit/glass_painter.h"
#include "kit/music_glyphs.h"
#include "kit/slider_model.h"
#include "kit/wheel_motion.h"
#include "kit/theme_store.h"
#include "tour/tour_store.h"

namespace tq::kit {

namespace {
// Forgets a store that is destroyed, so metrics() falls back to the comfortable ones.
QPointer<ThemeStore> theme;
// Empty until rememberFile takes a local file. It lasts as long as the process and is not stored.
QUrl lastFileFolder;
}

KitControls* KitControls::shared_ = nullptr;

KitControls::KitControls(QObject* parent) : QObject(parent) {
  connect(&tour::TourStore::instance(), &tour::TourStore::changed, this, &KitControls::tourChanged);
  // shared_ is still null while the shared object itself is being constructed, so it does not
  // connect to itself.
  if (shared_) connect(shared_, &KitControls::metricsChanged, this, &KitControls::metricsChanged);
  if (shared_) connect(shared_, &KitControls::fileFolderChanged, this, &KitControls::fileFolderChanged);
}

// The remembered folder wins, then the music folder if it exists on disk, then the home folder.
QUrl KitControls::fileFolder() const {
  if (!lastFileFolder.isEmpty()) return lastFileFolder;
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return QUrl::fromLocalFile(!music.isEmpty() && QDir(music).exists() ? music : QDir::homePath());
}

void KitControls::rememberFile(const QUrl& file) {
  if (!file.isLocalFile()) return;
  // Only the folder is kept: /music/a/song.wav gives /music/a.
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
  if (folder == lastFileFolder) return;
  lastFileFolder = folder;
  Q_EMIT instance().fileFolderChanged();
  // An object older than the shared one has no relay from it and must signal for itself; one with
  // a relay signals twice, which only repeats the notification.
  if (this != shared_) Q_EMIT fileFolderChanged();
}

// Looks first among the children for the dialog Qt Quick draws itself and takes its file if that
// is an existing regular file. Otherwise it reads the dialog's own list, then its single file. A
// null dialog gives an empty list.
QList<QUrl> KitControls::acceptedFiles(QObject* dialog) const {
  if (!dialog) return {};
  for (QObject* drawn : dialog->findChildren<QObject*>()) {
    if (!drawn->inherits("QQuickFileDialogImpl")) continue;
    const QUrl file = drawn->property("selectedFile").toUrl();
    if (file.isLocalFile() && QFileInfo(file.toLocalFile()).isFile()) return {file};
  }
  QList<QUrl> files = dialog->property("selectedFiles").value<QList<QUrl>>();
  const QUrl one = dialog->property("selectedFile").toUrl();
  if (files.isEmpty() && !one.isEmpty()) files = {one};
  return files;
}

KitControls& KitControls::instance() {
  if (!shared_) shared_ = new KitControls();
  return *shared_;
}

QString KitControls::id(const QString& kind, const QString& label) const { return foundation::tbId(kind, label); }

QString KitControls::idOf(const QString& kind, const QString& accessibilityLabel, const QString& label) const {
  return foundation::tbId(kind, accessibilityLabel.isEmpty() ? label : accessibilityLabel);
}

bool KitControls::exitDisabled(const QString& actionId) const {
  return tour::TourStore::instance().exitDisabled(actionId);
}

bool KitControls::tourRunning() const { return tour::TourStore::instance().state().phase == tour::Phase::running; }

bool KitControls::tourActive() const { return tour::TourStore::instance().tourActive(); }

int KitControls::iconCount() const { return static_cast<int>(ICONS().size()); }

QStringList KitControls::numberGlyphs(double value) const { return kit::numberGlyphs(value); }

QString KitControls::stadiumPath(double w, double h, double r) const {
  // A negative r means that no radius was given; 0 is passed on as a real radius.
  return kit::stadiumPath(w, h, r < 0 ? std::nullopt : std::optional(r));
}
QString KitControls::bitePlateLeft(double w, double h, double bite, double r) const { return kit::bitePlateLeft(w, h, bite, r); }
QString KitControls::bitePlateRight(double w, double h, double bite, double r) const { return kit::bitePlateRight(w, h, bite, r); }
QString KitControls::arcCapsulePath(double length, double thickness, double R, double cx, double y) const {
  return kit::arcCapsulePath(length, thickness, R, cx, y);
}
QString KitControls::crescentPath(double cx, double cy, double d, double r1, double r2, bool left) const {
  return kit::crescentPath(cx, cy, d, r1, r2, left);
}

QString KitControls::galleryRequest() const {
#ifdef TQ_KIT_GALLERY
  return qEnvironmentVariable("TQ_KIT_GALLERY");
#else
  return {};
#endif
}

QStringList KitControls::iconNames() const {
  QStringList names;
  for (const IconRecord& icon : ICONS()) names << QString::fromLatin1(icon.name);
  return names;
}

void KitControls::setTheme(ThemeStore* store) {
  KitControls& shared = instance();
  // Without this the old store's density changes would still reach the shared object. A destroyed
  // store reads as null here, and Qt has already dropped its connections.
  if (theme) disconnect(theme, nullptr, &shared, nullptr);
  theme = store;
  if (theme) connect(theme, &ThemeStore::densityChanged, &shared, &KitControls::metricsChanged);
  // Sent even when no density changed, since another store, or none, may give other metrics.
  Q_EMIT shared.metricsChanged();
}

QVariantMap KitControls::metrics() const {
  if (theme) return theme->metrics();
  return {{"screenPad", 16}, {"gap", 16}, {"cardPad", 16}, {"rowPadV", 12}, {"titleSize", 28},
          {"listTitleSize", 16}, {"rowMinH", 0}, {"bodySize", 16}, {"chipSize", 14}, {"btnH", 0}};
}

// The static local runs the registrations on the first call; later calls do nothing.
void registerKitTypes() {
  static const bool once = [] {
    const char* uri = "Tarvello.Kit";
    qmlRegisterType<IconItem>(uri, 1, 0, "Icon");
    registerOverlayTypes();
    qmlRegisterType<WheelModel>(uri, 1, 0, "WheelModel");
    qmlRegisterType<SliderModel>(uri, 1, 0, "SliderModel");
    qmlRegisterType<MusicSymbolItem>(uri, 1, 0, "MusicSymbol");
    qmlRegisterSingletonType<FieldFormats>(uri, 1, 0, "FieldFormats",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new FieldFormats(); });
    qmlRegisterType<FigureItem>(uri, 1, 0, "Beamed");
    qmlRegisterType<GlassShapeItem>(uri, 1, 0, "GlassShapeItem");
    qmlRegisterType<BoxSurfaceItem>(uri, 1, 0, "BoxSurfaceItem");
    qmlRegisterType<HoldRepeater>(uri, 1, 0, "HoldRepeater");
    // One object per engine: a test process makes many engines, and all state lives in the stores.
    qmlRegisterSingletonType<KitControls>(uri, 1, 0, "Kit",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new KitControls(); });
    return true;
  }();
  (void)once;
}

}  // namespace tq::kit
