/*
 * Gives the QML scene its view of stored scores: lists and single rows from the database, PDF
 * pages as images, and notation files parsed for an engraving. The two models hand a spec of
 * queries plus a combining function to their base class, and setters report new arguments to it.
 * PdfDocument reads a whole file at once and emits loaded, at which PdfPageItem drops its cached
 * image and paints again. ScoreNotationSource reads, checks and parses a file, then passes the
 * score to the engraving it was given. QML can use the types after registerScoresTypes has run.
 */
#include "scores/score_views.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cmath>
#include <poppler-qt6.h>

#include "db/database.h"
#include "db/repository.h"
#include "engraving/quick.h"
#include "foundation/app_files.h"
#include "scoreplayer/notation_view_store.h"
#include "notation/read.h"
#include "scores/score_import.h"
#include "scores/score_library.h"

// Declared at global scope: inside tq::scores the same line would name a different function.
void qml_register_types_Tarvello_Engraving();  // generated with the engraving's QML module

namespace tq::scores {
namespace {

// The first table name also labels the rows for db::keyedRow, so the list must hold at least one
// name.
db::ModelSource scoreSource(std::vector<std::string> tables, std::string sql, db::Params params = {}) {
  const std::string table = tables.front();
  // The lambda owns copies of the name, query and parameters, because it runs after this function
  // has returned.
  return {std::move(tables), [table, sql = std::move(sql), params = std::move(params)](db::Database& d) {
            db::Rows out;
            for (const db::Row& r : d.getAllSync(sql, params)) out.push_back(db::keyedRow(table, r));
            return out;
          }};
}

// Height over width of a portrait page, about 1.415; pageAspect falls back on it when a page's
// size is unknown.
constexpr double kA4Aspect = 842.0 / 595.0;

}  // namespace

// An unchanged value returns early without a signal. The field is set before both calls, so
// whatever reads the model in response, spec() included, gets the new value.
void ScoreLibraryModel::setSort(const QString& v) {
  if (v == sort_) return;
  sort_ = v;
  Q_EMIT argsChanged();
  argumentsChanged();
}
void ScoreLibraryModel::setSearch(const QString& v) {
  if (v == search_) return;
  search_ = v;
  Q_EMIT argsChanged();
  argumentsChanged();
}
void ScoreLibraryModel::setSessionPieceId(const QString& v) {
  if (v == piece_) return;
  piece_ = v;
  Q_EMIT argsChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> ScoreLibraryModel::spec() const {
  // The order of the sources fixes the indexes below: rows[0] holds the scores and rows[1] the
  // projects. Both queries leave out rows with deleted_at set.
  return db::ModelSpec{{scoreSource({"scores"}, "SELECT * FROM scores WHERE deleted_at IS NULL"),
                        scoreSource({"projects"}, "SELECT id, title FROM projects WHERE deleted_at IS NULL ORDER BY updated_at DESC")},
                       [sort = sort_, search = search_, piece = piece_](const std::vector<const db::Rows*>& rows) {
                         return scoreLibrary({rows[0]->begin(), rows[0]->end()}, {rows[1]->begin(), rows[1]->end()}, sort, search, piece);
                       }};
}

void ScoreRecordModel::setScoreId(const QString& id) {
  if (id == id_) return;
  id_ = id;
  Q_EMIT scoreIdChanged();
  argumentsChanged();
}

// An empty id yields no spec, so there is nothing to query. An id that matches no row gives a null
// Json instead of a record. The match is on id alone, without the deleted_at test of the library.
std::optional<db::ModelSpec> ScoreRecordModel::spec() const {
  if (id_.isEmpty()) return std::nullopt;
  return db::ModelSpec{{scoreSource({"scores"}, "SELECT * FROM scores WHERE id = ?", {id_.toStdString()})},
                       [](const std::vector<const db::Rows*>& rows) { return rows[0]->empty() ? tq::Json() : rows[0]->front(); }};
}

// PDF

PdfDocument::PdfDocument(QObject* parent) : QObject(parent) {}
PdfDocument::~PdfDocument() = default;

// Loads synchronously: when this returns, status_ is "ok" or "error", and loaded has been emitted
// in either case.
void PdfDocument::setUri(const QString& uri) {
  if (uri == uri_) return;
  uri_ = uri;
  Q_EMIT uriChanged();
  doc_.reset();
  sizes_.clear();
  status_ = QStringLiteral("loading");
  auto bytes = foundation::appFiles().readUrlAsBytes(uri);
  if (bytes.ok()) doc_ = Poppler::Document::loadFromData(*bytes);
  // A file that can't be read or parsed, is locked, or has no pages ends the same way: without
  // doc_, pageCount gives 0 and render a null image.
  if (!doc_ || doc_->isLocked() || doc_->numPages() <= 0) {
    doc_.reset();
    status_ = QStringLiteral("error");
  } else {
    doc_->setRenderHint(Poppler::Document::Antialiasing);
    doc_->setRenderHint(Poppler::Document::TextAntialiasing);
    for (int i = 0; i < doc_->numPages(); ++i) {
      std::unique_ptr<Poppler::Page> page = doc_->page(i);
      // A page that fails to open still gets an entry, so sizes_ stays aligned with the page
      // indexes. QSizeF() measures -1 by -1, which pageAspect and render both reject.
      sizes_.push_back(page ? page->pageSizeF() : QSizeF());
    }
    status_ = QStringLiteral("ok");
  }
  Q_EMIT loaded();
}

int PdfDocument::pageCount() const { return doc_ ? doc_->numPages() : 0; }

double PdfDocument::pageAspect(int index) const {
  if (index < 0 || index >= static_cast<int>(sizes_.size())) return kA4Aspect;
  const QSizeF s = sizes_[static_cast<size_t>(index)];
  return s.width() > 0 && s.height() > 0 ? s.height() / s.width() : kA4Aspect;
}

QImage PdfDocument::render(int index, int widthPx) const {
  if (!doc_ || index < 0 || index >= static_cast<int>(sizes_.size()) || widthPx <= 0) return {};
  std::unique_ptr<Poppler::Page> page = doc_->page(index);
  const double widthPt = sizes_[static_cast<size_t>(index)].width();
  if (!page || widthPt <= 0) return {};
  // Page sizes are in points, 72 to the inch: a page 595 points wide asked for at 1190 pixels
  // gives 144 dpi. Using it for both axes keeps the proportions.
  const double dpi = 72.0 * widthPx / widthPt;
  return page->renderToImage(dpi, dpi);
}

PdfPageItem::PdfPageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
}

void PdfPageItem::setDocument(PdfDocument* doc) {
  if (doc == doc_) return;
  // Without this, the previous document's loaded signal would go on discarding the cached image.
  if (doc_) disconnect(doc_, nullptr, this, nullptr);
  doc_ = doc;
  if (doc_) connect(doc_, &PdfDocument::loaded, this, [this] {
      cachedPage_ = -1;
      update();
    });
  cachedPage_ = -1;
  Q_EMIT changed();
  update();
}

void PdfPageItem::setPage(int page) {
  if (page == page_) return;
  page_ = page;
  cachedPage_ = -1;
  Q_EMIT changed();
  update();
}

void PdfPageItem::paint(QPainter* painter) {
  // Counts device pixels, so the page stays sharp on dense screens: a width of 400 at a ratio of 2
  // renders 800 pixels, drawn back into 400 units.
  const int w = static_cast<int>(std::lround(width() * (window() ? window()->effectiveDevicePixelRatio() : 1.0)));
  if (!doc_ || w <= 0) return;
  if (cachedPage_ != page_ || cachedWidth_ != w) {
    // A null result is cached too, so a page that can't be rendered isn't tried again on each
    // repaint; it shows as a white sheet.
    cached_ = doc_->render(page_, w);
    cachedPage_ = page_;
    cachedWidth_ = w;
  }
  painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
  if (!cached_.isNull()) painter->drawImage(QRectF(0, 0, width(), height()), cached_);
}

// Notation

void ScoreNotationSource::setUri(const QString& uri) {
  if (uri == uri_) return;
  uri_ = uri;
  load();
}

// Both setters call load, so the two properties may be set in either order: the first leaves the
// status "empty" and the second starts the reading.
void ScoreNotationSource::setEngraving(engraving::ScoreEngraving* engraving) {
  if (engraving == engraving_) return;
  engraving_ = engraving;
  load();
}

// Each way out sets status_ and error_ before its single changed signal, so a listener sees a
// matching pair.
void ScoreNotationSource::load() {
  if (!engraving_ || uri_.isEmpty()) {
    status_ = QStringLiteral("empty");
    error_.clear();
    Q_EMIT changed();
    return;
  }
  auto bytes = foundation::appFiles().readUrlAsBytes(uri_);
  if (!bytes.ok()) {
    status_ = QStringLiteral("error");
    error_ = QStringLiteral("This file is missing or could not be opened.");
    Q_EMIT changed();
    return;
  }
  // Checked before parsing, so an oversized file never reaches the reader.
  if (bytes->size() > static_cast<qsizetype>(notation::kMaxScoreBytes)) {
    status_ = QStringLiteral("error");
    error_ = QStringLiteral("This file is larger than a score may be.");
    Q_EMIT changed();
    return;
  }
  auto read = notation::readScore({reinterpret_cast<const std::uint8_t*>(bytes->constData()), static_cast<std::size_t>(bytes->size())});
  if (!read) {
    status_ = QStringLiteral("error");
    error_ = QString::fromStdString(read.reason());
    Q_EMIT changed();
    return;
  }
  // Reached with a fully read score alone; after a failure the engraving keeps what it had, and
  // status_ tells the difference.
  engraving_->setScore(std::move(*read));
  status_ = QStringLiteral("ok");
  error_.clear();
  Q_EMIT changed();
}

void registerScoresTypes() {
  // A static local is initialised once, so further calls register nothing again.
  static const bool once = [] {
    qml_register_types_Tarvello_Engraving();
    scoreplayer::registerScoreViewTypes();
    const char* uri = "Tarvello.Scores";
    qmlRegisterType<ScoreLibraryModel>(uri, 1, 0, "ScoreLibraryModel");
    qmlRegisterType<ScoreRecordModel>(uri, 1, 0, "ScoreRecordModel");
    qmlRegisterType<PdfDocument>(uri, 1, 0, "PdfDocument");
    qmlRegisterType<PdfPageItem>(uri, 1, 0, "PdfPage");
    qmlRegisterType<ScoreNotationSource>(uri, 1, 0, "ScoreNotationSource");
    return true;
  }();
  (void)once;
}

}  // namespace tq::scores
