#pragma once
// What the print tools share: a score file made a print sheet, and a sheet written out as a PDF file.

#include <QFile>
#include <QString>
#include <QVariantList>
#include <cstdio>
#include <optional>

#include "engraving/quick.h"
#include "scoreprint/systems_print.h"

namespace tq::scoreprint::tools {

// The score file's tracks listed in `tracks` ("0,1"; empty: the first) on A4 pages; nothing, said on
// the standard error, when the file cannot be read.
inline std::optional<PrintDocument> scoreSheetOfFile(const char* tool, const QString& path, const QString& tracks) {
  engraving::ScoreEngraving e;
  e.setSource(path);
  if (e.status() != "ok") {
    std::fprintf(stderr, "%s: %s\n", tool, qPrintable(e.errorText()));
    return std::nullopt;
  }
  QVariantList shown{0};
  if (!tracks.isEmpty()) {
    shown.clear();
    for (const QString& t : tracks.split(u',')) shown << t.toInt();
  }
  e.setTracks(shown);
  auto doc = scorePrintDocument(e.title(), PAPER[0], e);
  if (!doc) std::fprintf(stderr, "%s: nothing to print in %s\n", tool, qPrintable(path));
  return doc;
}

// Cuts the sheet into pages and writes them to `out`; says how many, or that it could not.
inline int writeSheetPdf(const char* tool, const PrintDocument& doc, const char* out) {
  const auto pages = paginate(doc.blocks, pageContentHeight(doc.paper));
  const QByteArray bytes = drawPdf(doc, pages);
  QFile f(QString::fromLocal8Bit(out));
  if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "%s: could not write %s\n", tool, out);
    return 1;
  }
  std::printf("%zu pages\n", pages.size());
  return 0;
}

}  // namespace tq::scoreprint::tools
