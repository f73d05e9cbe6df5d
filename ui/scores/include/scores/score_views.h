#pragma once
// What the score screens bind to (QML module Tarvello.Scores): the library's live data, one score
// record, a PDF document with its pages drawn by the PDF reader, and the score file behind the
// engraved notation. Files come through the app files ("opfs://" paths and "data:" addresses).
// Main thread.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <memory>
#include <vector>

#include "db/view_model.h"
#include "engraving/quick.h"

namespace Poppler {
class Document;
}

namespace tq::scores {

// The library screen's data (score_import.h, scoreLibrary) for the sort, search and session song.
class ScoreLibraryModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString sort READ sort WRITE setSort NOTIFY argsChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY argsChanged)
  Q_PROPERTY(QString sessionPieceId READ sessionPieceId WRITE setSessionPieceId NOTIFY argsChanged)
 public:
  using db::ViewModel::ViewModel;
  QString sort() const { return sort_; }
  void setSort(const QString& v);
  QString search() const { return search_; }
  void setSearch(const QString& v);
  QString sessionPieceId() const { return piece_; }
  void setSessionPieceId(const QString& v);
 Q_SIGNALS:
  void argsChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString sort_ = QStringLiteral("manual"), search_, piece_;
};

// One score row by id, deleted or not ({id, kind, title, filePath, pieceId, projectId, deletedAt}),
// or null.
class ScoreRecordModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString scoreId READ scoreId WRITE setScoreId NOTIFY scoreIdChanged)
 public:
  using db::ViewModel::ViewModel;
  QString scoreId() const { return id_; }
  void setScoreId(const QString& id);
 Q_SIGNALS:
  void scoreIdChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString id_;
};

// A PDF read whole from its address: "loading", "ok" or "error", its pages' sizes in points.
class PdfDocument : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY uriChanged)
  Q_PROPERTY(QString status READ status NOTIFY loaded)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY loaded)
 public:
  explicit PdfDocument(QObject* parent = nullptr);
  ~PdfDocument() override;
  QString uri() const { return uri_; }
  void setUri(const QString& uri);
  QString status() const { return status_; }
  int pageCount() const;
  // Height over width of a page (A4's when unknown).
  Q_INVOKABLE double pageAspect(int index) const;
  // The page drawn `widthPx` wide; a null image when it cannot be.
  QImage render(int index, int widthPx) const;
 Q_SIGNALS:
  void uriChanged();
  void loaded();

 private:
  QString uri_, status_ = QStringLiteral("loading");
  std::unique_ptr<Poppler::Document> doc_;
  std::vector<QSizeF> sizes_;
};

// One page of a PdfDocument at the item's size, drawn again only when the size changes.
class PdfPageItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(tq::scores::PdfDocument* document READ document WRITE setDocument NOTIFY changed)
  Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
 public:
  explicit PdfPageItem(QQuickItem* parent = nullptr);
  PdfDocument* document() const { return doc_; }
  void setDocument(PdfDocument* doc);
  int page() const { return page_; }
  void setPage(int page);
  void paint(QPainter* painter) override;
 Q_SIGNALS:
  void changed();

 private:
  QPointer<PdfDocument> doc_;
  int page_ = 0;
  QImage cached_;
  int cachedWidth_ = -1, cachedPage_ = -1;
};

// Reads a Guitar Pro or MusicXML file from its address into an engraving: "empty", "ok" or "error"
// with the reader's reason.
class ScoreNotationSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY changed)
  Q_PROPERTY(tq::engraving::ScoreEngraving* engraving READ engraving WRITE setEngraving NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  using QObject::QObject;
  QString uri() const { return uri_; }
  void setUri(const QString& uri);
  engraving::ScoreEngraving* engraving() const { return engraving_; }
  void setEngraving(engraving::ScoreEngraving* engraving);
  QString status() const { return status_; }
  QString errorText() const { return error_; }
 Q_SIGNALS:
  void changed();

 private:
  void load();
  QString uri_, status_ = QStringLiteral("empty"), error_;
  QPointer<engraving::ScoreEngraving> engraving_;
};

void registerScoresTypes();

}  // namespace tq::scores
