#pragma once
// The tour's overlay: where its command label, line cards and Skip button go, the view of the tour
// store its QML draws from, and the two painted pieces (the scrim with the spotlight cut out, and
// the curved arrow). Main thread only; the overlay reads the store and writes it only through the
// store's own operations.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tq::tour {

class TourStore;

// How long a line is read before its Next button shows: 130 ms a word plus 500, kept between 1,400
// and 3,400, at the tour's pace.
double nextReadingMs(const QString& text);

// How strongly the scrim covers the scene during a beat: faint during the subdivision sheet's beats
// when the tool panels do not sit beside the metronome, so the sheet under it stays readable.
double sceneDim(const QString& beatId, bool panelsBeside);

// The Skip button's places, in the order they are tried.
struct SkipSlot {
  QString name;
  QRectF button;
};
QList<SkipSlot> skipSlots(QSizeF window, double insetTop, double insetBottom, QSizeF button);
// The first slot whose box (the button grown to its width plus 32 by 68 points) touches none of the
// obstacles; when every one does, the one overlapping them least.
int chooseSkipSlot(const QList<SkipSlot>& places, const QList<QRectF>& obstacles);

// The prompt's command label beside the spot.
QRectF placeCommandLabel(const QRectF& spot, QSizeF label, QSizeF window, double insetTop, double insetBottom,
                         const QString& side, double dx);

// A line card (not a hero plate) beside its ring, or where the window's size puts it.
struct LineCardPlacement {
  std::optional<QRectF> ring;
  QSizeF card;
  QString cardSide;  // "above", "below" or empty
  QString anchor;
  bool arrow = false;
  bool action = false;
};
QRectF placeLineCard(const LineCardPlacement& p, QSizeF window, double insetTop, double insetBottom);
double lineCardWidth(double windowWidth, bool hasEyebrow, bool hero);

// What a screen reader hears for the thing on screen.
QString tourAnnouncement(const QString& overlay, const QString& cmd, const QString& eyebrow, const QString& text);

// The tour store as the overlay's QML reads it, and the operations the overlay calls.
class TourHostModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString overlay READ overlay NOTIFY changed)
  Q_PROPERTY(bool hasHole READ hasHole NOTIFY changed)
  Q_PROPERTY(QRectF hole READ hole NOTIFY changed)
  Q_PROPERTY(bool hasRing READ hasRing NOTIFY changed)
  Q_PROPERTY(QRectF ring READ ring NOTIFY changed)
  Q_PROPERTY(QString shape READ shape NOTIFY changed)
  Q_PROPERTY(QString side READ side NOTIFY changed)
  Q_PROPERTY(QString cardSide READ cardSide NOTIFY changed)
  Q_PROPERTY(double dx READ dx NOTIFY changed)
  Q_PROPERTY(double outSpotMs READ outSpotMs NOTIFY changed)
  Q_PROPERTY(double outScrimMs READ outScrimMs NOTIFY changed)
  Q_PROPERTY(QString cmd READ cmd NOTIFY changed)
  Q_PROPERTY(QString cmdSub READ cmdSub NOTIFY changed)
  Q_PROPERTY(bool hasLine READ hasLine NOTIFY changed)
  Q_PROPERTY(QVariantMap line READ line NOTIFY changed)
  Q_PROPERTY(int spotSeq READ spotSeq NOTIFY changed)
  Q_PROPERTY(bool acked READ acked NOTIFY changed)
  Q_PROPERTY(bool keepScene READ keepScene NOTIFY changed)
  Q_PROPERTY(bool nextReady READ nextReady NOTIFY changed)
  Q_PROPERTY(bool veil READ veil NOTIFY changed)
  Q_PROPERTY(double veilDurMs READ veilDurMs NOTIFY changed)
  Q_PROPERTY(QString homeVeil READ homeVeil NOTIFY changed)
  Q_PROPERTY(int beatIndex READ beatIndex NOTIFY changed)
  Q_PROPERTY(int beatCount READ beatCount NOTIFY changed)
  Q_PROPERTY(QString beatId READ beatId NOTIFY changed)
  Q_PROPERTY(double insetTop READ insetTop NOTIFY changed)
  Q_PROPERTY(bool paused READ paused NOTIFY changed)
  Q_PROPERTY(bool tunerRestore READ tunerRestore NOTIFY changed)
  Q_PROPERTY(bool exploring READ exploring NOTIFY explorationChanged)
  Q_PROPERTY(bool resumePending READ resumePending NOTIFY explorationChanged)
  Q_PROPERTY(QString announcement READ announcement NOTIFY changed)
  // The tour's durations and measures the QML animates with.
  Q_PROPERTY(QVariantMap ms READ ms CONSTANT)
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
 public:
  explicit TourHostModel(QObject* parent = nullptr);
  // For tests: a store of their own.
  explicit TourHostModel(TourStore& store, QObject* parent = nullptr);

  QString phase() const;
  QString overlay() const;
  bool hasHole() const;
  QRectF hole() const;
  bool hasRing() const;
  QRectF ring() const;
  QString shape() const;
  QString side() const;
  QString cardSide() const;
  double dx() const;
  double outSpotMs() const;
  double outScrimMs() const;
  QString cmd() const;
  QString cmdSub() const;
  bool hasLine() const;
  QVariantMap line() const;
  int spotSeq() const;
  bool acked() const;
  bool keepScene() const;
  bool nextReady() const;
  bool veil() const;
  double veilDurMs() const;
  QString homeVeil() const;
  int beatIndex() const;
  int beatCount() const;
  QString beatId() const;
  double insetTop() const;
  bool paused() const;
  bool tunerRestore() const;
  bool exploring() const;
  bool resumePending() const;
  QString announcement() const;
  QVariantMap ms() const;
  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool reduced);

  Q_INVOKABLE void requestStart();
  Q_INVOKABLE void skip();
  Q_INVOKABLE void reset();
  Q_INVOKABLE void endHomeVeil();
  Q_INVOKABLE void resume();
  Q_INVOKABLE bool tapToContinue(int seq);
  Q_INVOKABLE void setNextReady(int seq);
  Q_INVOKABLE void setWin(double w, double h, double insetTop);
  Q_INVOKABLE void setPaused(bool paused);

  Q_INVOKABLE double readingMs(const QString& text) const { return nextReadingMs(text); }
  Q_INVOKABLE double sceneDimFor(const QString& beatId, bool panelsBeside) const { return sceneDim(beatId, panelsBeside); }
  Q_INVOKABLE QRectF labelBox(const QRectF& spot, double w, double h, double winW, double winH) const;
  Q_INVOKABLE QRectF lineBox(const QVariantMap& line, const QRectF& ring, bool hasRing, const QString& cardSide,
                             double w, double h, double winW, double winH) const;
  Q_INVOKABLE double lineWidth(const QVariantMap& line, double winW) const;
  // The slot the Skip button takes: its name and its top-left corner.
  Q_INVOKABLE QVariantMap skipPlace(double buttonW, double buttonH, double winW, double winH, const QVariantList& obstacles) const;

 Q_SIGNALS:
  void changed();
  void explorationChanged();
  void reducedMotionChanged();

 private:
  void connectStore();
  TourStore& store_;
  bool reducedMotion_ = false;
};

// The whole window in the scrim colour with the spot cut out; `holeLevel` 0 fills the spot too.
class TourScrim : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QRectF spot READ spot WRITE setSpot NOTIFY spotChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY spotChanged)
  Q_PROPERTY(double holeLevel READ holeLevel WRITE setHoleLevel NOTIFY spotChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY spotChanged)
  // Paints since the item was made; tests read it to see what costs a paint.
  Q_PROPERTY(int paints READ paints NOTIFY painted)
 public:
  explicit TourScrim(QQuickItem* parent = nullptr);
  QRectF spot() const { return spot_; }
  void setSpot(const QRectF& spot);
  double radius() const { return radius_; }
  void setRadius(double radius);
  double holeLevel() const { return holeLevel_; }
  void setHoleLevel(double level);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  int paints() const { return paints_; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void spotChanged();
  void painted();

 private:
  template <typename T>
  void assign(T& field, const T& value);
  QRectF spot_;
  double radius_ = 0;
  double holeLevel_ = 0;
  QColor color_ = QColor(3, 3, 6, 224);
  int paints_ = 0;
};

// The curved arrow from a card to its target, in window points; the item sizes itself to the arrow
// so that fading it repaints no more than the arrow's own box.
class TourArrow : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QRectF card READ card WRITE setCard NOTIFY shapeChanged)
  Q_PROPERTY(QRectF target READ target WRITE setTarget NOTIFY shapeChanged)
  Q_PROPERTY(bool drawn READ drawn NOTIFY shapeChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
 public:
  explicit TourArrow(QQuickItem* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QRectF card() const { return card_; }
  void setCard(const QRectF& card);
  QRectF target() const { return target_; }
  void setTarget(const QRectF& target);
  bool drawn() const { return drawn_; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void shapeChanged();

 private:
  void relayout();
  QRectF card_, target_;
  bool drawn_ = false;
  QColor color_ = QColor::fromRgbF(1, 1, 1, 0.88f);
};

// `__tqTour` on the window in developer builds: the tour's state, a stop, and a look at anchors,
// the duck gain and the metronome.
class TourDebugHook : public QObject {
  Q_OBJECT
 public:
  struct Audio {
    std::function<void(double target, double ms)> fadeDuck;
    std::function<double()> duckGain;
    std::function<QVariantMap()> metronome;
  };
  explicit TourDebugHook(Audio audio, QObject* parent = nullptr);
  Q_INVOKABLE QVariantMap getState() const;
  Q_INVOKABLE void stop();
  Q_INVOKABLE void fadeDuck(double target, double ms);
  Q_INVOKABLE double duckGain() const;
  Q_INVOKABLE QVariant rect(const QVariant& anchor) const;
  Q_INVOKABLE QStringList anchors() const;
  Q_INVOKABLE QVariantMap metronome() const;
  // Puts the store into one of a few still scenes ("offer", "prompt:<anchor>", "lines:<anchor>",
  // "hero", "veil", "explore", "done") to look at the overlay without running the tour.
  Q_INVOKABLE bool stage(const QString& scene);

 private:
  Audio audio_;
};

// Registers "Tarvello.TourHost"'s C++ types; safe to call more than once.
void registerTourHostTypes();

}  // namespace tq::tour
