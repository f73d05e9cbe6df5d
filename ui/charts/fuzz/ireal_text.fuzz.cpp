// libFuzzer target: any text through the link reader, the music tokenizer, the writer and the measures.
// Build and run: ui/charts/fuzz/run (clang with AddressSanitizer; not part of the normal build or CI).

#include <QString>
#include <cstdint>
#include <cstdlib>

#include "charts/ireal_link.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"

using namespace tq::charts;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void exercise(const std::vector<ChartCell>& cells) {
  check(!cells.empty());
  check(cells.size() <= size_t(kMaxMusicTokens) + 1);
  const QString written = cellsToIrealMusic(cells);
  const ChartMeasures measures = cellsToMeasuresEx(cells);
  check(measures.measures.size() == measures.spans.size());
  (void)endingGroups(measures.measures);
  for (const ChartMeasure& m : measures.measures) {
    for (const MeasureChord& chord : m.chords) (void)chordMidiNotes(chord);
  }
  (void)tokenizeIrealMusic(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  exercise(tokenizeIrealMusic(text));
  check(permuteMusicBlocks(permuteMusicBlocks(text)) == text);
  check(percentDecodeComponent(percentEncodeComponent(text)) == text);

  // As a link body and as the music of a record, both as they stand and percent-encoded.
  for (const QString& page : {text, QStringLiteral("irealb://") + text,
                              QStringLiteral("<a href='irealbook://") + text + QStringLiteral("'>"),
                              QStringLiteral("irealb://") +
                                  percentEncodeComponent(QStringLiteral("T=C==S=K==") + QString::fromLatin1(kMusicMarker) +
                                                         permuteMusicBlocks(text) + QStringLiteral("==120=0"))}) {
    if (auto playlist = parseIrealPlaylist(page)) {
      std::vector<ChartFile> charts;
      for (const IrealSong& song : playlist->songs) {
        exercise(song.cells);
        ChartFile chart;
        chart.title = song.title;
        chart.cells = song.cells;
        charts.push_back(chart);
      }
      const QString html = irealHtml(charts, playlist->name);
      // A page title that itself holds a link scheme is found before the anchor (the first link wins).
      const bool titleHoldsLink = html.indexOf(QStringLiteral("irealb")) < html.indexOf(QStringLiteral("href="));
      if (!charts.empty() && !titleHoldsLink) {
        auto back = parseIrealPlaylist(html);
        check(back && back->songs.size() == charts.size());
      }
    }
  }
  return 0;
}
