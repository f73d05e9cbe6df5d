// A score file to a PDF through the print path the program's PDF export takes (the page fit, the
// sheet of systems, the A4 pages), linked with only what that path needs, so a timing of it is the
// print's and not the loading of the whole program's libraries:
//   score_pdf <file.gp5|.gp|.musicxml|.mxl> out.pdf [--tracks 0,1]
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "engraving/quick.h"
#include "scoreprint/systems_print.h"

using namespace tq::scoreprint;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: score_pdf <score> <out.pdf> [--tracks 0,1]\n");
    return 2;
  }
  tq::engraving::ScoreEngraving e;
  e.setSource(QString::fromLocal8Bit(argv[1]));
  if (e.status() != "ok") {
    std::fprintf(stderr, "score_pdf: %s\n", qPrintable(e.errorText()));
    return 1;
  }
  QVariantList tracks{0};
  if (argc > 4 && QString::fromLocal8Bit(argv[3]) == "--tracks") {
    tracks.clear();
    for (const QString& t : QString::fromLocal8Bit(argv[4]).split(u',')) tracks << t.toInt();
  }
  e.setTracks(tracks);
  auto doc = scorePrintDocument(e.title(), PAPER[0], e);
  if (!doc) {
    std::fprintf(stderr, "score_pdf: nothing to print\n");
    return 1;
  }
  const auto pages = paginate(doc->blocks, pageContentHeight(doc->paper));
  const QByteArray bytes = drawPdf(*doc, pages);
  QFile f(QString::fromLocal8Bit(argv[2]));
  if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "score_pdf: could not write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu pages\n", pages.size());
  return 0;
}
