/*
 * Turns a chart chord's stored text into what is shown and what is sounded. chordParts splits the
 * modifiers into a recognised quality and leftover text, then fills a MeasureChord with display
 * strings next to the raw root, quality and bass. fmtChord joins the display strings, while
 * chordMidiNotes reads the raw ones, so the typographic signs never reach the note logic. The
 * functions share no mutable state.
 */
#include "charts/chord_symbols.h"

#include <QRegularExpression>

#include "internal/quality.h"

namespace tq::charts {
namespace {

// "n" is left out on purpose: it is a real entry that chordParts shows as N.C., whereas these
// notes yield no chord.
bool isSign(const QString& note) {
  return note == u" " || note == u"x" || note == u"r" || note == u"p" || note == u"W";
}

// The one note of pitch class `pc` in [low, low + 12).
int placed(int pc, int low) { return low + ((pc - low) % 12 + 12) % 12; }

}  // namespace

QString cleanQuality(const QString& modifiers) { return modifiers.left(internal::qualityRun(modifiers)); }

// `clean` must be the prefix cleanQuality cut from these same modifiers, since its length marks
// where the leftover text starts.
QString editorialOf(const ChartChord& chord, const QString& clean) {
  if (!chord.editorial.isEmpty()) return chord.editorial;
  return chord.modifiers.mid(clean.size());
}

QString fmtQuality(const QString& quality) {
  // The lookahead leaves "sus2" and "sus4" as written, so only a bare "sus" gains the 4: "7sus"
  // becomes "7sus4".
  static const QRegularExpression bareSus(QStringLiteral("sus(?![0-9])"));
  QString out = quality;
  out.replace(u'^', QStringLiteral("Δ"));
  out.replace(u'h', QStringLiteral("ø"));
  out.replace(u'o', QStringLiteral("°"));
  out.replace(QStringLiteral("69"), QStringLiteral("6/9"));
  out.replace(bareSus, QStringLiteral("sus4"));
  out.replace(u'b', QStringLiteral("♭"));
  out.replace(u'#', QStringLiteral("♯"));
  return out;
}

QString fmtNote(const QString& note) {
  QString out = note;
  out.replace(u'b', QStringLiteral("♭"));
  out.replace(u'#', QStringLiteral("♯"));
  return out;
}

std::optional<MeasureChord> chordParts(const std::optional<ChartChord>& chord) {
  if (!chord || isSign(chord->note)) return std::nullopt;
  // "N.C." is not a note name, so notePc rejects it and chordMidiNotes returns no notes.
  if (chord->note == u"n") return MeasureChord{"N.C.", {}, {}, "N.C.", {}, {}};
  const QString clean = cleanQuality(chord->modifiers);
  const QString bassNote = chord->over ? chord->over->note : QString();
  return MeasureChord{fmtNote(chord->note), fmtQuality(clean) + editorialOf(*chord, clean),
                      bassNote.isEmpty() ? QString() : fmtNote(bassNote), chord->note, clean, bassNote};
}

QString fmtChord(const std::optional<ChartChord>& chord) {
  auto parts = chordParts(chord);
  if (!parts) return {};
  if (parts->root == u"N.C.") return QStringLiteral("N.C.");
  return parts->head + parts->tail + (parts->bass.isEmpty() ? QString() : u'/' + parts->bass);
}

std::optional<int> notePc(const QString& name) {
  static const QRegularExpression form(QStringLiteral("^[A-G][#b]{0,2}$"));
  if (!form.match(name).hasMatch()) return std::nullopt;
  static constexpr int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
  int pc = kLetters[name[0].unicode() - u'A'];
  for (qsizetype i = 1; i < name.size(); ++i) pc += name[i] == u'#' ? 1 : -1;
  // Wraps names that cross the octave: "Cb" gives -1, then 11, and "B##" gives 13, then 1.
  return (pc % 12 + 12) % 12;
}

QString pcName(int pc, Accidentals accidentals) {
  static const char* const sharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  static const char* const flats[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  const int at = (pc % 12 + 12) % 12;
  return QString::fromLatin1(accidentals == Accidentals::flat ? flats[at] : sharps[at]);
}

// Puts the bass in 40 to 51 and the other notes in 60 to 71. C-7 gives 48, 60, 63, 67, 70.
std::vector<int> chordMidiNotes(const MeasureChord& chord, Tensions tensions) {
  auto root = notePc(chord.root);
  if (!root) return {};
  const QString& q = chord.qual;
  static const QRegularExpression addedTones(QStringLiteral("(add|sus)[0-9]*"));
  // Without this, the 9 of "add9" would count as a ninth chord and bring in a minor seventh.
  const QString seventhPart = QString(q).remove(addedTones);
  const bool minor = q.contains(u'-');
  const bool diminished = q.contains(u'o');
  const bool halfDiminished = q.contains(u'h');
  const bool suspended = q.contains(QStringLiteral("sus"));
  const bool majorSeventh = q.contains(u'^');

  std::vector<int> intervals;
  if (suspended) {
    intervals.push_back(q.contains(QStringLiteral("sus2")) ? 2 : 5);
  } else {
    intervals.push_back(minor || diminished || halfDiminished ? 3 : 4);
  }
  if (diminished || halfDiminished || q.contains(QStringLiteral("b5"))) {
    intervals.push_back(6);
  } else if (q.contains(QStringLiteral("#5")) || q.contains(u'+')) {
    intervals.push_back(8);
  } else {
    intervals.push_back(7);
  }
  // "69" counts as a sixth here, so its 9 adds no seventh.
  const bool sixth = seventhPart.contains(u'6') && !seventhPart.contains(QStringLiteral("13"));
  if (sixth || (diminished && seventhPart.contains(u'7'))) {
    intervals.push_back(9);
  } else if (majorSeventh) {
    intervals.push_back(11);
  } else if (seventhPart.contains(u'7') || halfDiminished || seventhPart.contains(u'9') ||
             seventhPart.contains(QStringLiteral("11")) || seventhPart.contains(QStringLiteral("13"))) {
    intervals.push_back(10);
  }
  // At most one tension is added, the first match winning: "7b9b13" gets only the flat ninth.
  if (tensions == Tensions::keep) {
    static const QRegularExpression plainNine(QStringLiteral("(^|[^b#1])9"));
    if (q.contains(QStringLiteral("b9"))) {
      intervals.push_back(13);
    } else if (q.contains(QStringLiteral("#9"))) {
      intervals.push_back(15);
    } else if (q.contains(QStringLiteral("#11"))) {
      intervals.push_back(18);
    } else if (q.contains(QStringLiteral("b13"))) {
      intervals.push_back(20);
    } else if (q.contains(plainNine)) {
      intervals.push_back(14);
    } else if (q.contains(QStringLiteral("13"))) {
      intervals.push_back(21);
    }
  }
  const int bass = notePc(chord.bassNote).value_or(*root);
  std::vector<int> notes{placed(bass, 40)};
  // Chords with four or more intervals leave the upper root out.
  if (intervals.size() < 4) notes.push_back(placed(*root, 60));
  // Folding into one octave leaves the notes unsorted: the ninth of C9 lands on 62, after 70.
  for (int interval : intervals) notes.push_back(placed(*root + interval, 60));
  return notes;
}

}  // namespace tq::charts
