// A score file to a PDF through the print path the program's PDF export takes (the page fit, the
// sheet of systems, the A4 pages), linked with only what that path needs, so a timing of it is the
// print's and not the loading of the whole program's libraries:
//   score_pdf <file.gp5|.gp|.musicxml|.mxl> out.pdf [--tracks 0,1]
#include <QGuiApplication>

#include "sheet_file.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: score_pdf <score> <out.pdf> [--tracks 0,1]\n");
    return 2;
  }
  const QString tracks = argc > 4 && QString::fromLocal8Bit(argv[3]) == "--tracks" ? QString::fromLocal8Bit(argv[4]) : QString();
  auto doc = tq::scoreprint::tools::scoreSheetOfFile("score_pdf", QString::fromLocal8Bit(argv[1]), tracks);
  return doc ? tq::scoreprint::tools::writeSheetPdf("score_pdf", *doc, argv[2]) : 1;
}
