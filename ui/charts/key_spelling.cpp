/*
 * Chooses note names for the twelve pitch classes so that they suit a key, and transposes keys and
 * chords with them. rootSpelling builds a table indexed by pitch class, spellPc looks names up in
 * it, and transposeChord takes the finished table from its caller. Keys are a root with an
 * optional "-" for minor. Text that cannot be read as a key falls back to a default instead of
 * failing.
 */
#include "charts/key_spelling.h"

#include <QRegularExpression>
#include <algorithm>

namespace tq::charts {
namespace {

// The % operator keeps the sign, so 12 is added before the second one: -1 gives 11.
int mod12(int n) { return (n % 12 + 12) % 12; }

struct KeyText {
  QString root;
  bool minor = false;
};

std::optional<KeyText> readKey(const QString& key) {
  const QString trimmed = key.trimmed();
  // An empty key counts as C major, while other text that does not fit the form gives nothing.
  if (trimmed.isEmpty()) return KeyText{QStringLiteral("C"), false};
  static const QRegularExpression form(QStringLiteral("^([A-G][b#]?)(-?)$"));
  auto match = form.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  return KeyText{match.captured(1), !match.captured(2).isEmpty()};
}

KeySpelling namesOf(Accidentals accidentals) {
  KeySpelling out;
  for (int pc = 0; pc < 12; ++pc) out[static_cast<size_t>(pc)] = pcName(pc, accidentals);
  return out;
}

constexpr char kLetters[] = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
constexpr int kNaturalPcs[] = {0, 2, 4, 5, 7, 9, 11};

// A letter with `alteration` sharps (above 0) or flats (below 0).
QString spelled(int letterIndex, int alteration) {
  QString out(QChar::fromLatin1(kLetters[letterIndex]));
  out += QString(std::abs(alteration), alteration > 0 ? u'#' : u'b');
  return out;
}

}  // namespace

bool keyPrefersFlat(const QString& key) {
  auto read = readKey(key);
  if (!read) return false;
  static const QStringList minorFlat = {"D", "G", "C", "F", "Bb", "Eb"};
  static const QStringList majorFlat = {"F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
  if (read->minor) return minorFlat.contains(read->root);
  return majorFlat.contains(read->root) || read->root.contains(u'b');
}

KeySpelling rootSpelling(const QString& key) {
  static const QRegularExpression form(QStringLiteral("^[A-G][#b]?-?$"));
  const QString trimmed = key.trimmed();
  // Without a readable key there is no scale to spell from, so the whole table comes from pcName.
  if (!form.match(trimmed).hasMatch()) {
    return namesOf(keyPrefersFlat(trimmed) ? Accidentals::flat : Accidentals::sharp);
  }
  const bool minor = trimmed.endsWith(u'-');
  const int keyPc = *notePc(minor ? trimmed.chopped(1) : trimmed);
  const int keyLetter = static_cast<int>(std::find(std::begin(kLetters), std::end(kLetters), trimmed[0].toLatin1()) -
                                         std::begin(kLetters));
  static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
  const int* steps = minor ? kMinor : kMajor;

  std::array<std::optional<QString>, 12> names;
  int letters[7];
  int alterations[7];
  int flattened = 0;
  int sharpened = 0;
  for (int k = 0; k < 7; ++k) {
    letters[k] = (keyLetter + k) % 7;
    const int pc = mod12(keyPc + steps[k]);
    // Each degree takes the next letter, and the alteration is what that letter lacks to reach the
    // pitch. In F major the fourth degree is letter B (11) at pitch 10: mod12(-1) = 11, which is
    // above 6 and becomes -1, so "Bb".
    int alteration = mod12(pc - kNaturalPcs[letters[k]]);
    if (alteration > 6) alteration -= 12;
    alterations[k] = alteration;
    flattened += alteration < 0;
    sharpened += alteration > 0;
    names[static_cast<size_t>(pc)] = spelled(letters[k], alteration);
  }
  // A tie leans flat, as in C major, where both counts are 0.
  const bool leansFlat = flattened >= sharpened;
  const Accidentals lean = leansFlat ? Accidentals::flat : Accidentals::sharp;

  // Chromatic notes: scale degrees bent by a semitone, down (-1) or up (+1).
  struct Bend {
    int degree;
    int by;
  };
  // Degrees count from 0. The bends reach the five pitches outside the scale: Db, Eb, F#, Ab and
  // Bb in C major, and Bb, C#, D#, F# and G# in A minor from the table below.
  static constexpr Bend kMajorBends[] = {{1, -1}, {2, -1}, {3, +1}, {5, -1}, {6, -1}};
  static constexpr Bend kMinorBends[] = {{1, -1}, {2, +1}, {3, +1}, {5, +1}, {6, +1}};
  // Both tables must have the same length, because the conditional needs one array type to loop
  // over.
  for (const Bend& bend : minor ? kMinorBends : kMajorBends) {
    const int pc = mod12(keyPc + steps[bend.degree] + bend.by);
    if (names[static_cast<size_t>(pc)]) continue;
    const int alteration = alterations[bend.degree] + bend.by;
    QString name = spelled(letters[bend.degree], alteration);
    // Only bent notes are simplified; scale notes keep their letter, so Gb major still has its Cb.
    // In Db major the third degree F bent down would be "Fb", and pitch 4 is named by pcName
    // instead.
    const bool awkward = std::abs(alteration) >= 2 || name == u"Cb" || name == u"Fb" || name == u"E#" || name == u"B#";
    if (awkward) {
      const bool natural = std::find(std::begin(kNaturalPcs), std::end(kNaturalPcs), pc) != std::end(kNaturalPcs);
      name = pcName(pc, natural ? Accidentals::flat : lean);
    }
    names[static_cast<size_t>(pc)] = name;
  }
  KeySpelling out;
  for (int pc = 0; pc < 12; ++pc) {
    out[static_cast<size_t>(pc)] = names[static_cast<size_t>(pc)].value_or(pcName(pc, lean));
  }
  return out;
}

QString spellPc(int pc, const KeySpelling& spelling) { return spelling[static_cast<size_t>(mod12(pc))]; }

QString transposeKey(const QString& key, int semitones) {
  const KeyText read = readKey(key).value_or(KeyText{QStringLiteral("C"), false});
  // The shift may be negative or exceed an octave.
  const int pc = mod12(*notePc(read.root) + semitones);
  const QString flat = pcName(pc, Accidentals::flat);
  const QString sharp = pcName(pc, Accidentals::sharp);
  if (!read.minor) {
    static const QStringList majorFlat = {"F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
    return majorFlat.contains(flat) ? flat : sharp;
  }
  static const QStringList minorFlat = {"D", "G", "C", "F", "Bb", "Eb"};
  // The minor mark was split off by readKey and is put back here. "D-" up 3 lands on pitch 5, F,
  // and gives "F-".
  return (minorFlat.contains(flat) || minorFlat.contains(sharp) ? flat : sharp) + u'-';
}

MeasureChord transposeChord(const MeasureChord& chord, int semitones, const KeySpelling& spelling) {
  // A zero shift returns the chord with its spelling untouched, and "N.C." has no root to move.
  if (semitones == 0 || chord.root == u"N.C.") return chord;
  auto root = notePc(chord.root);
  if (!root) return chord;
  MeasureChord out = chord;
  out.root = spellPc(*root + semitones, spelling);
  // The head and bass texts are derived from the note names, so they must be rebuilt whenever
  // those change.
  out.head = fmtNote(out.root);
  if (auto bass = notePc(chord.bassNote)) {
    out.bassNote = spellPc(*bass + semitones, spelling);
    out.bass = fmtNote(out.bassNote);
  }
  return out;
}

}  // namespace tq::charts
