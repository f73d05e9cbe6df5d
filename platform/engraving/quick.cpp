/*
 * Keeps a score with its layout options, lays it out on demand and paints it one system at a time.
 * A changed option or score drops the current layout and the cached marks, then queues a single
 * layout for the next turn of the event loop; asking for the layout earlier runs it at once. Each
 * finished run is announced by laidOut, on which the Quick items repaint. The const queries never
 * start a layout, so they return zero or empty values while one is pending.
 */
#include "engraving/quick.h"

#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "notation/read.h"

namespace tq::engraving {

namespace {
// Multiplied by the scale when laying out, so a scale of 1.5 gives a staff space of 12.
constexpr double kStaffSpaceAtScale1 = 8;
}

ScoreEngraving::ScoreEngraving(QObject* parent) : QObject(parent) {}
ScoreEngraving::~ScoreEngraving() = default;

void ScoreEngraving::setStatus(const QString& status, const QString& error) {
  // Loading one good score after another leaves the status at "ok", so no statusChanged follows.
  if (status == status_ && error == error_) return;
  status_ = status;
  error_ = error;
  Q_EMIT statusChanged();
}

void ScoreEngraving::setSource(const QString& source) {
  // Setting the same source again does not read the file again.
  if (source == source_) return;
  source_ = source;
  Q_EMIT sourceChanged();
  const QUrl url(source);
  const QString path = url.isLocalFile() ? url.toLocalFile() : source;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // With no score, the queued layout leaves layout_ null but still emits laidOut, so items
    // showing the old score repaint.
    score_.reset();
    scheduleLayout();
    setStatus(QStringLiteral("error"), file.errorString());
    return;
  }
  // Checked before readAll, so a file over the limit is not loaded into memory.
  if (file.size() > static_cast<qint64>(notation::kMaxScoreBytes)) {
    setStatus(QStringLiteral("error"), QStringLiteral("the file is larger than a score may be"));
    return;
  }
  const QByteArray bytes = file.readAll();
  auto read = notation::readScore({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
  if (!read) {
    score_.reset();
    scheduleLayout();
    setStatus(QStringLiteral("error"), QString::fromStdString(read.reason()));
    return;
  }
  setScore(std::move(*read));
}

void ScoreEngraving::setScore(notation::Score score) {
  score_ = std::make_unique<notation::Score>(std::move(score));
  // Track choices and staff display belong to the previous score, so they start afresh; the other
  // options carry over.
  options_.tracks = {0};
  options_.display.clear();
  setStatus(QStringLiteral("ok"), {});
  scheduleLayout();
}

void ScoreEngraving::setWidth(double w) {
  // A width of zero or less is ignored and the last usable one stays.
  if (w == width_ || w <= 0) return;
  width_ = w;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setScale(double s) {
  // Zero or a negative scale means 1, while a small positive one is raised: 0.1 becomes 0.5.
  // Comparing after this step keeps equivalent requests from causing a new layout.
  s = s > 0 ? std::clamp(s, 0.5, 2.5) : 1;
  if (s == scale_) return;
  scale_ = s;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setBarsPerRow(int n) {
  n = std::clamp(n, 0, 12);
  if (n == options_.barsPerRow) return;
  options_.barsPerRow = n;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setStretch(double s) {
  if (s == options_.stretch) return;
  options_.stretch = s;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setJustifyLastSystem(bool on) {
  if (on == options_.justifyLastSystem) return;
  options_.justifyLastSystem = on;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setTitleInset(double px) {
  px = std::max(0.0, px);
  if (px == options_.titleInset) return;
  options_.titleInset = px;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setShowTempo(bool on) {
  if (on == options_.showTempo) return;
  options_.showTempo = on;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

QVariantList ScoreEngraving::tracks() const {
  QVariantList out;
  for (int t : options_.tracks) out << t;
  return out;
}

void ScoreEngraving::setTracks(const QVariantList& tracks) {
  std::vector<int> t;
  for (const QVariant& v : tracks) t.push_back(v.toInt());
  // An empty list means the first track, so options_.tracks is never left empty here.
  // QVariant::toInt gives 0 for an entry it can't convert.
  if (t.empty()) t = {0};
  if (t == options_.tracks) return;
  options_.tracks = t;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setDisplay(std::vector<StaffDisplay> display) {
  // Unlike the other option setters, this one doesn't compare with the old value or emit
  // optionsChanged; each call leads to a new layout.
  options_.display = std::move(display);
  scheduleLayout();
}

void ScoreEngraving::setBarWeights(std::vector<double> weights) {
  if (weights == options_.barWeights) return;
  options_.barWeights = std::move(weights);
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::setShowTrackNames(bool on) {
  if (on == options_.showTrackNames) return;
  options_.showTrackNames = on;
  Q_EMIT optionsChanged();
  scheduleLayout();
}

void ScoreEngraving::scheduleLayout() {
  // The old layout goes at once, even if a run is already queued, so pointers obtained from
  // layout() or marks() must not be kept across a setter call.
  layout_.reset();
  marks_.clear();
  // Several setters called in one turn share one timer and so one layout.
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct call to layout() may have done the work before the timer fired.
    if (!pending_) return;
    layout();
  });
}

const ScoreLayout* ScoreEngraving::layout() {
  if (pending_) {
    // Cleared before laidOut is emitted, so a handler that calls layout() gets the finished result
    // instead of starting another run.
    pending_ = false;
    layout_.reset();
    marks_.clear();
    if (score_) {
      // Scale and width go into a copy, so options_ keeps only what its own setters stored.
      LayoutOptions o = options_;
      o.staffSpace = kStaffSpaceAtScale1 * scale_;
      o.width = width_;
      layout_ = std::make_unique<ScoreLayout>(*score_, std::move(o));
      // One empty slot per system; marks() fills each on first use.
      marks_.resize(layout_->systems().size());
    }
    ++revision_;
    Q_EMIT laidOut();
  }
  // Read after the signal: a handler that changes an option has dropped the layout again, and the
  // result is then null.
  return layout_.get();
}

const SystemMarks* ScoreEngraving::marks(int system) {
  // This may run a pending layout and resize marks_, so it has to come before the range check.
  const ScoreLayout* l = layout();
  if (!l || system < 0 || static_cast<std::size_t>(system) >= marks_.size()) return nullptr;
  auto& slot = marks_[static_cast<std::size_t>(system)];
  if (!slot) slot = engraveSystem(*l, system);
  return &*slot;
}

void ScoreEngraving::paintSystem(QPainter& painter, int system, QPointF origin) {
  if (const SystemMarks* m = marks(system)) paintMarks(painter, *m, origin);
}

int ScoreEngraving::systemCount() const { return layout_ ? static_cast<int>(layout_->systems().size()) : 0; }
double ScoreEngraving::contentHeight() const { return layout_ ? layout_->height() : 0; }
QString ScoreEngraving::title() const { return layout_ ? layout_->title() : QString(); }

double ScoreEngraving::systemTop(int system) const {
  if (!layout_ || system < 0 || static_cast<std::size_t>(system) >= layout_->systems().size()) return 0;
  return layout_->systems()[static_cast<std::size_t>(system)].top;
}

double ScoreEngraving::systemHeight(int system) const {
  if (!layout_ || system < 0 || static_cast<std::size_t>(system) >= layout_->systems().size()) return 0;
  return layout_->systems()[static_cast<std::size_t>(system)].height;
}

// An empty map means no layout or no beat at that point.
QVariantMap ScoreEngraving::beatAt(double x, double y) const {
  if (!layout_) return {};
  auto hit = layout_->beatAt({x, y});
  if (!hit) return {};
  return {{QStringLiteral("bar"), hit->masterBar}, {QStringLiteral("track"), hit->track},
          {QStringLiteral("staff"), hit->staff},   {QStringLiteral("voice"), hit->voice},
          {QStringLiteral("beat"), hit->beat},     {QStringLiteral("tick"), hit->tick},
          {QStringLiteral("system"), hit->system}};
}

QVariantMap ScoreEngraving::cursorAt(int tick) const {
  if (!layout_) return {};
  auto c = layout_->cursorAt(tick);
  if (!c) return {};
  return {{QStringLiteral("x"), c->line.x()},         {QStringLiteral("y"), c->line.y()},
          {QStringLiteral("width"), c->line.width()}, {QStringLiteral("height"), c->line.height()},
          {QStringLiteral("system"), c->system},      {QStringLiteral("bar"), c->masterBar}};
}

EngravedSystemItem::EngravedSystemItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setOpaquePainting(false);
}

void EngravedSystemItem::setEngraving(ScoreEngraving* e) {
  if (e == engraving_) return;
  // Otherwise layouts of the previous engraving would go on repainting this item.
  QObject::disconnect(connection_);
  engraving_ = e;
  if (e) connection_ = connect(e, &ScoreEngraving::laidOut, this, [this] { update(); });
  Q_EMIT changed();
  update();
}

void EngravedSystemItem::setSystem(int s) {
  if (s == system_) return;
  system_ = s;
  Q_EMIT changed();
  update();
}

// Painting runs while the scene graph syncs: laying out there would announce a new system count
// and make the list drop the very delegates being painted. A pending layout comes on its own turn,
// and its announcement repaints.
void EngravedSystemItem::paint(QPainter* painter) {
  // paintSystem reaches layout() through marks(), so this check must come first to keep a pending
  // layout from running during painting.
  if (engraving_ && system_ >= 0 && engraving_->laidOutNow()) engraving_->paintSystem(*painter, system_);
}

}  // namespace tq::engraving
