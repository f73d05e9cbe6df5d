#pragma once
// Note names in the spelling of a key (E# in F# major, Cb in Gb major, chromatic notes named from the
// scale degrees they bend), and transposition of keys and chords. Pure; any thread.

#include <QString>
#include <array>

#include "charts/chord_symbols.h"

namespace tq::charts {

// Twelve note names indexed by pitch class (0 = C).
using KeySpelling = std::array<QString, 12>;

// A key as written in charts: root, optional "b" or "#", optional "-" for minor; empty reads as C.
bool keyPrefersFlat(const QString& key);
KeySpelling rootSpelling(const QString& key);
QString spellPc(int pc, const KeySpelling& spelling);

QString transposeKey(const QString& key, int semitones);
// Root and slash bass moved and named in `spelling` (the transposed key's); quality and tail kept.
MeasureChord transposeChord(const MeasureChord& chord, int semitones, const KeySpelling& spelling);

}  // namespace tq::charts
