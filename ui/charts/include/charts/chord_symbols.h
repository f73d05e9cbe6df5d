#pragma once
// Chord symbols as shown and played: the display parts of a chart chord (root, quality with its
// editorial text, slash bass; "♭", "♯", "Δ", "ø", "°"), pitch classes and note names, and a plain piano
// voicing in MIDI notes. Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "charts/chart_file.h"

namespace tq::charts {

struct MeasureChord {
  QString head;      // root for display, or "N.C."
  QString tail;      // quality for display, then the editorial text
  QString bass;      // slash bass for display, or empty
  QString root;      // root as written ("Bb"), or "N.C."
  QString qual;      // clean quality as written ("-7"), or empty
  QString bassNote;  // slash bass as written, or empty
  bool operator==(const MeasureChord&) const = default;
};

QString cleanQuality(const QString& modifiers);
QString editorialOf(const ChartChord& chord, const QString& clean);
QString fmtQuality(const QString& quality);
QString fmtNote(const QString& note);

// Nothing for no chord and the signs " ", "x", "r", "p", "W"; "N.C." for "n".
std::optional<MeasureChord> chordParts(const std::optional<ChartChord>& chord);
QString fmtChord(const std::optional<ChartChord>& chord);

// A letter "A" to "G" with up to two accidentals, modulo 12; nothing for any other text.
std::optional<int> notePc(const QString& name);
enum class Accidentals { sharp, flat };
QString pcName(int pc, Accidentals accidentals);

enum class Tensions { keep, drop };
// Bass in 40..51, then (with fewer than four intervals) the root and the chord tones in 60..71.
std::vector<int> chordMidiNotes(const MeasureChord& chord, Tensions tensions = Tensions::keep);

}  // namespace tq::charts
