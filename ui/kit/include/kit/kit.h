#pragma once
// The UI kit's C++ side for QML: the `Kit` singleton that names controls by their action identifier
// and tells whether the guided tour has switched one off, and the registration of the kit's types
// (Icon, HoldRepeater) in the module Tarvello.Kit. Main thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace tq::kit {

class ThemeStore;

class KitControls : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool tourRunning READ tourRunning NOTIFY tourChanged)
  // Running or aborting: overlays then sit under the tour.
  Q_PROPERTY(bool tourActive READ tourActive NOTIFY tourChanged)
  Q_PROPERTY(int iconCount READ iconCount CONSTANT)
  Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY metricsChanged)
  // Where a file dialog opens: the folder of the file last picked in any, else the user's music.
  Q_PROPERTY(QUrl fileFolder READ fileFolder NOTIFY fileFolderChanged)
 public:
  explicit KitControls(QObject* parent = nullptr);
  // The process's one, which carries the theme; QML gets one of its own per engine.
  static KitControls& instance();
  Q_INVOKABLE QString id(const QString& kind, const QString& label = {}) const;
  // The identifier of a control named by the first non-empty of its accessibility label and label;
  // both empty gives "x".
  Q_INVOKABLE QString idOf(const QString& kind, const QString& accessibilityLabel, const QString& label) const;
  // An exit control while the tour runs: it stays at full opacity and ignores presses.
  Q_INVOKABLE bool exitDisabled(const QString& actionId) const;
  Q_INVOKABLE QStringList iconNames() const;
  // The digit glyphs of max(0, round(value)).
  Q_INVOKABLE QStringList numberGlyphs(double value) const;
  // The glass outlines as SVG path text; a radius below 0 means the default.
  Q_INVOKABLE QString stadiumPath(double w, double h, double r = -1) const;
  Q_INVOKABLE QString bitePlateLeft(double w, double h, double bite, double r) const;
  Q_INVOKABLE QString bitePlateRight(double w, double h, double bite, double r) const;
  Q_INVOKABLE QString arcCapsulePath(double length, double thickness, double R, double cx, double y) const;
  Q_INVOKABLE QString crescentPath(double cx, double cy, double d, double r1, double r2, bool left) const;
  // The kit's gallery page to show over the program ("" for none): only a developer build reads
  // TQ_KIT_GALLERY ("<page>" or "<page>:<overlay>").
  Q_INVOKABLE QString galleryRequest() const;
  bool tourRunning() const;
  bool tourActive() const;
  int iconCount() const;
  // The density metrics of the theme store the interface owns; comfortable ones until one is given.
  // Not owned; a store that is destroyed is forgotten.
  static void setTheme(ThemeStore* theme);
  QVariantMap metrics() const;
  QUrl fileFolder() const;
  Q_INVOKABLE void rememberFile(const QUrl& file);
  // The files a file dialog was accepted with. Qt 6.4's drawn dialog hands its owner a stale answer
  // when a path was typed (the folder shown before), so its own selection is read where it has one.
  Q_INVOKABLE QList<QUrl> acceptedFiles(QObject* dialog) const;

 Q_SIGNALS:
  void tourChanged();
  void metricsChanged();
  void fileFolderChanged();

 private:
  static KitControls* shared_;
};

// Registers the kit's C++ types under Tarvello.Kit once; safe to call again.
void registerKitTypes();

}  // namespace tq::kit
