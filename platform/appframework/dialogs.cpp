/*
 * Prepares what the dialogs need and reads back what they answer. At the start, the environment is
 * searched for a desktop portal that can choose files, and Qt's platform theme is pointed at it; a
 * separate step gives a window a dark palette. For a request, the JSON options are turned into the
 * initial properties of a file or folder dialog, and the URL picked is turned back into a plain
 * path. Options that are missing or of the wrong type count as not given instead of failing the
 * request.
 */
#include "internal/dialogs.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>

namespace tq::appframework {
namespace {

// The user's folder comes first, then the system ones. With neither variable set and a home of
// /home/u this gives /home/u/.local/share, /usr/local/share and /usr/share.
QStringList dataFolders() {
  QStringList folders;
  const QByteArray home = qgetenv("XDG_DATA_HOME");
  folders << (home.isEmpty() ? QDir::homePath() + "/.local/share" : QString::fromLocal8Bit(home));
  const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
  folders << QString::fromLocal8Bit(dirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dirs).split(':', Qt::SkipEmptyParts);
  return folders;
}

// The portal answers file dialogs only with a back end that implements its file chooser.
bool portalChoosesFiles() {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
  bool service = false, chooser = false;
  for (const QString& folder : dataFolders()) {
    // The service and its back end may lie in different data folders, so both results are kept
    // across the loop.
    service = service || QFileInfo::exists(folder + "/dbus-1/services/org.freedesktop.portal.Desktop.service");
    const QDir portals(folder + "/xdg-desktop-portal/portals");
    for (const QString& name : portals.entryList({"*.portal"}, QDir::Files)) {
      QFile f(portals.filePath(name));
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains("org.freedesktop.impl.portal.FileChooser")) chooser = true;
    }
  }
  return service && chooser;
}

// A filter named Audio with the extensions mp3 and flac becomes "Audio (*.mp3 *.flac)". One
// without a usable extension is dropped, since it would have no pattern to match.
QStringList filtersOf(const Json* options) {
  QStringList out;
  if (!options || !options->contains("filters") || !(*options)["filters"].is_array()) return out;
  for (const auto& f : (*options)["filters"]) {
    if (!f.is_object()) continue;
    const QString name = f.contains("name") && f["name"].is_string() ? QString::fromStdString(f["name"].get<std::string>()) : QString();
    QStringList globs;
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) globs << "*." + QString::fromStdString(e.get<std::string>());
    if (!globs.isEmpty()) out << QString("%1 (%2)").arg(name, globs.join(' '));
  }
  return out;
}

QUrl folderUrl(const QString& path) { return QUrl::fromLocalFile(QDir::cleanPath(path)); }

}  // namespace

std::string dialogText(const Json* options, const char* key) {
  return options && options->contains(key) && (*options)[key].is_string() ? (*options)[key].get<std::string>() : std::string();
}

bool dialogFlag(const Json* options, const char* key) {
  return options && options->contains(key) && (*options)[key].is_boolean() && (*options)[key].get<bool>();
}

// Must run before the QGuiApplication is built, because Qt picks its platform theme then. A theme
// already set in the environment is left as it is.
void preferDesktopDialogs() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")) return;
  if (portalChoosesFiles()) qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}

void useDarkDialogPalette(QQuickWindow* window) {
  if (!window) return;
  auto* palette = window->property("palette").value<QObject*>();
  if (!palette) return;
  const std::pair<const char*, QColor> colours[] = {
      {"window", QColor(0x1f, 0x22, 0x29)},     {"windowText", QColor(0xe8, 0xe9, 0xec)},
      {"base", QColor(0x16, 0x18, 0x1d)},       {"alternateBase", QColor(0x1b, 0x1e, 0x24)},
      {"text", QColor(0xe8, 0xe9, 0xec)},       {"button", QColor(0x2c, 0x30, 0x39)},
      {"buttonText", QColor(0xe8, 0xe9, 0xec)}, {"brightText", QColor(0xff, 0xff, 0xff)},
      {"highlight", QColor(0x3d, 0x6f, 0xd1)},  {"highlightedText", QColor(0xff, 0xff, 0xff)},
      {"light", QColor(0x26, 0x2a, 0x32)},      {"midlight", QColor(0x2c, 0x30, 0x39)},
      {"mid", QColor(0x3a, 0x3f, 0x4a)},        {"dark", QColor(0x0f, 0x11, 0x14)},
      {"shadow", QColor(0x00, 0x00, 0x00)},     {"placeholderText", QColor(0xaa, 0xb0, 0xbb)},
      {"toolTipBase", QColor(0x26, 0x2a, 0x32)}, {"toolTipText", QColor(0xe8, 0xe9, 0xec)},
      {"link", QColor(0x7f, 0xa7, 0xf0)},       {"linkVisited", QColor(0xb0, 0x8f, 0xe8)}};
  for (const char* group : {"active", "inactive"})
    if (auto* g = palette->property(group).value<QObject*>())
      for (const auto& [role, colour] : colours) g->setProperty(role, colour);
  // A factor of 150 divides the brightness by 1.5, so white at 255 drops to 170 and disabled
  // controls look dimmed.
  if (auto* g = palette->property("disabled").value<QObject*>())
    for (const auto& [role, colour] : colours) g->setProperty(role, colour.darker(150));
}

QVariantMap fileDialogProperties(const std::string& op, const Json* options, const QString& fallbackFolder) {
  QVariantMap p;
  const std::string title = dialogText(options, "title");
  if (!title.empty()) p["title"] = QString::fromStdString(title);
  const bool folder = op == "open" && dialogFlag(options, "directory");
  QString start = QString::fromStdString(dialogText(options, "defaultPath"));
  if (folder) {
    // A relative start is dropped here, whereas a file dialog below joins it to the fallback
    // folder.
    p["currentFolder"] = folderUrl(start.isEmpty() || QFileInfo(start).isRelative() ? fallbackFolder : start);
    return p;
  }
  p["fileMode"] = op == "save" ? 2 : dialogFlag(options, "multiple") ? 1 : 0;  // SaveFile, OpenFiles, OpenFile
  // The drawn dialog keeps its "Open" button in every mode unless told.
  if (op == "save") p["acceptLabel"] = QStringLiteral("Save");
  QStringList filters = filtersOf(options);
  if (!filters.isEmpty()) {
    if (op == "open") filters << QStringLiteral("All files (*)");
    p["nameFilters"] = filters;
  }
  if (start.isEmpty()) {
    p["currentFolder"] = folderUrl(fallbackFolder);
    return p;
  }
  // With a fallback of /home/u/Music, a start of a.mp3 becomes /home/u/Music/a.mp3. The dialog
  // then gets /home/u/Music as its folder and the whole path as its selected file, which need not
  // exist yet.
  if (QFileInfo(start).isRelative()) start = QDir(fallbackFolder).filePath(start);
  const QFileInfo info(start);
  if (op == "open" && info.isDir()) {
    p["currentFolder"] = folderUrl(start);
    return p;
  }
  p["currentFolder"] = folderUrl(info.absolutePath());
  p["selectedFile"] = QUrl::fromLocalFile(info.absoluteFilePath());
  return p;
}

std::string answeredPath(const QUrl& url) {
  if (!url.isLocalFile()) return url.toString().toStdString();
  QString path = url.toLocalFile();
  // Keeps what follows the last double slash, with one slash in front: /home/u//home/u/a.mp3
  // becomes /home/u/a.mp3.
  if (const qsizetype doubled = path.lastIndexOf(QStringLiteral("//")); doubled >= 0) path = path.mid(doubled + 1);
  return path.toStdString();
}

}  // namespace tq::appframework
