#pragma once
// iReal links ("irealb://" and the older "irealbook://") and the pages that carry them: reading a link or
// a playlist of links out of any text (a page, a pasted link) into songs, and writing charts back as song
// records and as a small page holding one link. The link body ends at the first double quote, "<" or
// white space, and also at a single quote when a single quote opens it, so a link inside any kind of
// attribute stops where the attribute does. Pure; any thread.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "charts/chart_file.h"

namespace tq::charts {

inline constexpr const char* kMusicMarker = "1r34LbKcu7";

struct IrealSong {
  QString title;
  QString composer;
  QString style;
  QString key;
  int bpm = 0;  // 0 when the link gives none
  std::vector<ChartCell> cells;
};

// The most songs read from one file: a large library's export, with room to spare.
inline constexpr int MAX_PLAYLIST_SONGS = 100000;

struct IrealPlaylist {
  QString name;  // empty for a single song
  std::vector<IrealSong> songs;
  int records = 0;  // the song records found; above MAX_PLAYLIST_SONGS none is read
  int tooLong = 0;  // songs left out for holding more than MAX_CHART_BARS bars
};

// Told now and then while songs are read: how many records are read of how many.
using IrealReadProgress = std::function<void(int read, int records)>;

// Nothing when the text holds no link.
std::optional<IrealPlaylist> parseIrealPlaylist(const QString& text, const IrealReadProgress& progress = {});
// Every link of the text (a list of links one a line) read into one playlist, in order; the name is
// the link's own when there is one link.
std::optional<IrealPlaylist> parseIrealLinks(const QString& text, const IrealReadProgress& progress = {});

// One "irealb" song record of the chart (ten fields joined by "=").
QString irealSongRecord(const ChartFile& chart);
// A seven-line page with one "irealb" link to the charts; an empty text for no chart.
QString irealHtml(const std::vector<ChartFile>& charts, const QString& playlistName);

// Two words with one white-space character between them swap ("Bill Evans" and "Evans Bill"); any
// other text (a blank at either end, two blanks between) stays as it is, as the pages show it.
QString swapTwoWords(const QString& text);
// encodeURIComponent over UTF-8; decodeURIComponent, nothing when an escape is malformed.
QString percentEncodeComponent(const QString& text);
std::optional<QString> percentDecodeComponent(const QString& text);

}  // namespace tq::charts
