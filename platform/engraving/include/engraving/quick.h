#pragma once
// The engraving as QML sees it: ScoreEngraving holds one score and its layout (bars per row, scale,
// stretch, tracks shown) and builds each system's marks the first time it is painted; an
// EngravedSystem item paints one system, so a list of them (EngravedScoreView.qml) draws only the
// systems on screen and each one from its own cached texture. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "engraving/draw.h"
#include "engraving/layout.h"
#include "notation/score.h"

namespace tq::engraving {

class ScoreEngraving : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)  // "empty", "ok" or "error"
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY optionsChanged)
  Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY optionsChanged)
  Q_PROPERTY(int barsPerRow READ barsPerRow WRITE setBarsPerRow NOTIFY optionsChanged)
  Q_PROPERTY(double stretch READ stretch WRITE setStretch NOTIFY optionsChanged)
  Q_PROPERTY(bool justifyLastSystem READ justifyLastSystem WRITE setJustifyLastSystem NOTIFY optionsChanged)
  Q_PROPERTY(double titleInset READ titleInset WRITE setTitleInset NOTIFY optionsChanged)
  Q_PROPERTY(QVariantList tracks READ tracks WRITE setTracks NOTIFY optionsChanged)
  Q_PROPERTY(int systemCount READ systemCount NOTIFY laidOut)
  Q_PROPERTY(int revision READ revision NOTIFY laidOut)
  Q_PROPERTY(double contentHeight READ contentHeight NOTIFY laidOut)
  Q_PROPERTY(QString title READ title NOTIFY laidOut)
  Q_PROPERTY(int barCount READ barCount NOTIFY laidOut)

 public:
  explicit ScoreEngraving(QObject* parent = nullptr);
  ~ScoreEngraving() override;

  QString source() const { return source_; }
  void setSource(const QString& source);  // a file path or file: URL, read at once
  void setScore(notation::Score score);
  const notation::Score* score() const { return score_.get(); }

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  double width() const { return width_; }
  void setWidth(double w);
  double scale() const { return scale_; }
  void setScale(double s);
  int barsPerRow() const { return options_.barsPerRow; }
  void setBarsPerRow(int n);
  double stretch() const { return options_.stretch; }
  void setStretch(double s);
  bool justifyLastSystem() const { return options_.justifyLastSystem; }
  void setJustifyLastSystem(bool on);
  double titleInset() const { return options_.titleInset; }
  void setTitleInset(double px);
  // Print draws the tempo marks; the view shows its own mark.
  bool showTempo() const { return options_.showTempo; }
  void setShowTempo(bool on);
  QVariantList tracks() const;
  void setTracks(const QVariantList& tracks);
  void setDisplay(std::vector<StaffDisplay> display);
  const std::vector<StaffDisplay>& display() const { return options_.display; }
  // Per master bar, a factor on its natural width (missing: 1): what fits bars to a page uses.
  const std::vector<double>& barWeights() const { return options_.barWeights; }
  void setBarWeights(std::vector<double> weights);
  bool showTrackNames() const { return options_.showTrackNames; }
  void setShowTrackNames(bool on);

  int systemCount() const;
  int revision() const { return revision_; }
  double contentHeight() const;
  QString title() const;
  int barCount() const { return score_ ? static_cast<int>(score_->masterBars.size()) : 0; }

  Q_INVOKABLE double systemTop(int system) const;
  Q_INVOKABLE double systemHeight(int system) const;
  // {bar, track, staff, voice, beat, tick, system}, or an empty map off the score.
  Q_INVOKABLE QVariantMap beatAt(double x, double y) const;
  // {x, y, width, height, system, bar}, or an empty map.
  Q_INVOKABLE QVariantMap cursorAt(int tick) const;

  // Lays out now if a change is pending (a change otherwise lays out on the next event-loop turn).
  const ScoreLayout* layout();
  // No change waits for its layout, so painting needs no new one.
  bool laidOutNow() const { return !pending_; }
  const SystemMarks* marks(int system);
  void paintSystem(QPainter& painter, int system, QPointF origin = {});

 Q_SIGNALS:
  void sourceChanged();
  void statusChanged();
  void optionsChanged();
  void laidOut();

 private:
  void setStatus(const QString& status, const QString& error);
  void scheduleLayout();
  std::unique_ptr<notation::Score> score_;
  std::unique_ptr<ScoreLayout> layout_;
  std::vector<std::optional<SystemMarks>> marks_;
  LayoutOptions options_;
  QString source_, status_ = QStringLiteral("empty"), error_;
  double width_ = 1000, scale_ = 1;
  bool pending_ = false;
  int revision_ = 0;
};

class EngravedSystemItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(EngravedSystem)
  Q_PROPERTY(tq::engraving::ScoreEngraving* engraving READ engraving WRITE setEngraving NOTIFY changed)
  Q_PROPERTY(int system READ system WRITE setSystem NOTIFY changed)

 public:
  explicit EngravedSystemItem(QQuickItem* parent = nullptr);
  ScoreEngraving* engraving() const { return engraving_.data(); }
  void setEngraving(ScoreEngraving* e);
  int system() const { return system_; }
  void setSystem(int s);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  // The engraving goes with its score body, which may be freed before a list's delegates are.
  QPointer<ScoreEngraving> engraving_;
  int system_ = -1;
  QMetaObject::Connection connection_;
};

}  // namespace tq::engraving
