#pragma once
// How screens take part in the tour: named anchors (where a control is), the scroller the tour may
// scroll, and the intent stores through which the tour makes a screen act. QML registers anchors
// with the attached type: `Tour.anchor: "dial"` (and `Tour.anchorEnabled`), `Tour.scroller: true` on
// a Flickable. Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <optional>

namespace tq::tour {

class AnchorRegistry {
 public:
  static AnchorRegistry& instance();
  // A later registration of the same name replaces the entry.
  void add(const QString& name, QQuickItem* item);
  // Removes the entry only while it still points at `item`, so a screen that mounted before the
  // previous one unmounted keeps the anchor.
  void remove(const QString& name, QQuickItem* item);
  QQuickItem* item(const QString& name) const;
  QStringList names() const;

  // The anchor's rectangle in window coordinates; none when unregistered or not measurable. For a
  // list, none when any member is none, else the smallest rectangle holding them all.
  std::optional<QRectF> measure(const QStringList& names) const;
  // Every registered anchor not named, with positive width and height.
  QList<QRectF> measureOthers(const QStringList& names) const;

  void pushScroller(QQuickItem* flickable);
  void removeScroller(QQuickItem* flickable);
  QQuickItem* scroller() const;

 private:
  QHash<QString, QPointer<QQuickItem>> anchors_;
  QList<QPointer<QQuickItem>> scrollers_;
};

std::optional<QRectF> measureItem(QQuickItem* item);
double scrollerY();
void scrollToTop();
// Scrolls the scroller so the anchor lies between 150 points from the top and the bottom limit.
bool revealAnchor(const QString& name, double windowHeight);

// The attached object behind `Tour.anchor`, `Tour.anchorEnabled` and `Tour.scroller`.
class TourAttached : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
  Q_PROPERTY(bool anchorEnabled READ anchorEnabled WRITE setAnchorEnabled NOTIFY anchorChanged)
  Q_PROPERTY(bool scroller READ scroller WRITE setScroller NOTIFY scrollerChanged)
 public:
  explicit TourAttached(QObject* object);
  ~TourAttached() override;
  QString anchor() const { return anchor_; }
  void setAnchor(const QString& name);
  bool anchorEnabled() const { return enabled_; }
  void setAnchorEnabled(bool enabled);
  bool scroller() const { return scroller_; }
  void setScroller(bool on);

 Q_SIGNALS:
  void anchorChanged();
  void scrollerChanged();

 private:
  void withdraw();
  void apply();
  QPointer<QQuickItem> item_;
  QString anchor_;
  QString registered_;
  bool enabled_ = true;
  bool scroller_ = false;
};

class Tour : public QObject {
  Q_OBJECT
  QML_ATTACHED(TourAttached)
 public:
  static TourAttached* qmlAttachedProperties(QObject* object) { return new TourAttached(object); }
};

// An intent store: `seq` rises with each request; a screen watching it reads the fields once.
class IntentStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(int seq READ seq NOTIFY seqChanged)
  Q_PROPERTY(QVariantMap fields READ fields NOTIFY seqChanged)
 public:
  enum class Requests { replaceFields, addFields };
  explicit IntentStore(Requests mode, QObject* parent = nullptr) : QObject(parent), mode_(mode) {}
  int seq() const { return seq_; }
  QVariantMap fields() const { return fields_; }
  Q_INVOKABLE void request(const QVariantMap& fields);
  Q_INVOKABLE void clear();

 Q_SIGNALS:
  void seqChanged();

 private:
  Requests mode_;
  int seq_ = 0;
  QVariantMap fields_;
};

// The five intent stores of the program.
struct Intents {
  IntentStore* home;
  IntentStore* studio;
  IntentStore* score;
  IntentStore* journal;
  IntentStore* planner;  // its requests add fields; it has no clear
};
const Intents& intents();

// Makes the tour's types and stores known to QML under "Tarvello.Tour"; once per process.
void registerTourTypes();

// Makes the process's one `object` the QML singleton `name` of `uri` in every engine that asks for it
// (Qt's instance registration serves only the first engine of the process); the engines never own it.
void keepFromEngines(QObject* object);
template <typename T>
void registerSharedSingleton(const char* uri, const char* name, T* object) {
  keepFromEngines(object);
  qmlRegisterSingletonType<T>(uri, 1, 0, name, [object](QQmlEngine*, QJSEngine*) -> QObject* { return object; });
}

}  // namespace tq::tour
