// Prints a score or a chord chart to a PDF, for looking at the pages and checking them with the
// PDF tools:
//   print_sheet score <file.gp5|.xml> out.pdf [--tracks 0,1]
//   print_sheet chart <file.ireal.json> out.pdf
//   print_sheet music "<iReal music text>" out.pdf [title]
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "charts/chart_file.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"
#include "engraving/quick.h"
#include "scoreprint/chart_print.h"
#include "scoreprint/systems_print.h"
#include "sheet_file.h"

using namespace tq::scoreprint;

namespace {

int write(const PrintDocument& doc, const char* out) { return tq::scoreprint::tools::writeSheetPdf("print_sheet", doc, out); }

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: print_sheet score|chart|music <in> <out.pdf> [...]\n");
    return 2;
  }
  const QString kind = QString::fromLocal8Bit(argv[1]), in = QString::fromLocal8Bit(argv[2]);
  if (kind == "score") {
    // The flag and its value must both be there, so argc has to be at least 6. With `--tracks`
    // alone the list stays empty and the sheet shows the first track.
    const QString tracks = argc > 5 && QString::fromLocal8Bit(argv[4]) == "--tracks" ? QString::fromLocal8Bit(argv[5]) : QString();
    auto doc = tq::scoreprint::tools::scoreSheetOfFile("print_sheet", in, tracks);
    return doc ? write(*doc, argv[3]) : 1;
  }
  ChartPrintInput input;
  if (kind == "chart") {
    QFile f(in);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QByteArray text = f.readAll();
    // The view only borrows the bytes of `text`, which has to stay alive and unchanged while the
    // reader runs.
    auto chart = tq::charts::readChartFileText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!chart.ok()) return 1;
    input.title = chart->title;
    input.composer = chart->composer;
    input.keyLabel = chart->key;
    input.styleLabel = chart->style;
    // A chart without a tempo is passed on as 0.
    input.bpm = chart->bpm.value_or(0);
    input.measures = tq::charts::cellsToMeasures(chart->cells);
  } else {
    // Here `in` is the music text itself and no file is opened. Any kind other than score or chart
    // also ends up here. The tokenizer supplies only cells, so the labels are fixed.
    input.title = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("Chart");
    input.keyLabel = QStringLiteral("C");
    input.styleLabel = QStringLiteral("Medium Swing");
    input.bpm = 120;
    input.measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(in));
  }
  // The first measure that carries a time signature decides the sheet's, and later changes do not
  // alter it. When no measure has one, `input` keeps its default.
  for (const auto& m : input.measures)
    if (m.timeSig) {
      input.timeSig = *m.timeSig;
      break;
    }
  return write(irealPrintDocument(input), argv[3]);
}
