/*
 * Turns typed chord text into a root, quality and optional bass, and offers completions while
 * typing. The text is first read as one or two possible roots, since Italian note names and
 * letters overlap; what follows is normalised and looked up in an alias table, and a part after a
 * slash must be a root by itself. parseChordInput and suggestChords share these steps, so a new
 * alias serves both. Other functions here turn a stored chord into the same form and format it for
 * display.
 */
#include "charts/chord_input.h"

#include <algorithm>

#include "charts/chord_symbols.h"

namespace tq::charts {
namespace {

// The text is compared exactly with the output of normaliseQuality, so an entry with capitals,
// spaces or dots could not match.
struct Alias {
  const char* text;
  const char* quality;
};

// After normalising: lower case, no white space, "." or "_".
constexpr Alias kAliases[] = {
    {"", ""}, {"maj", ""}, {"major", ""}, {"maggiore", ""},
    {"6", "6"}, {"six", "6"}, {"sixth", "6"}, {"sesta", "6"},
    {"69", "69"}, {"6/9", "69"}, {"sixnine", "69"},
    {"maj7", "^7"}, {"major7", "^7"}, {"majorseven", "^7"}, {"majorseventh", "^7"}, {"ma7", "^7"},
    {"maggiore7", "^7"}, {"settimamaggiore", "^7"}, {"maggioresettima", "^7"},
    {"maj9", "^9"}, {"major9", "^9"}, {"majornine", "^9"}, {"majorninth", "^9"}, {"ma9", "^9"}, {"maggiore9", "^9"},
    {"add9", "add9"}, {"added9", "add9"}, {"addnine", "add9"}, {"addedninth", "add9"},
    {"7", "7"}, {"seven", "7"}, {"seventh", "7"}, {"dom", "7"}, {"dom7", "7"}, {"dominant", "7"},
    {"dominant7", "7"}, {"settima", "7"}, {"sette", "7"},
    {"9", "9"}, {"nine", "9"}, {"ninth", "9"}, {"nona", "9"},
    {"13", "13"}, {"thirteen", "13"}, {"thirteenth", "13"}, {"tredicesima", "13"},
    {"sus", "sus"}, {"sus4", "sus"}, {"suspended", "sus"}, {"sospeso", "sus"}, {"quarta", "sus"},
    {"7sus", "7sus"}, {"7sus4", "7sus"}, {"sus7", "7sus"}, {"7sospeso", "7sus"},
    {"7b5", "7b5"}, {"7-5", "7b5"}, {"sevenflatfive", "7b5"},
    {"7#5", "7#5"}, {"7+5", "7#5"}, {"aug7", "7#5"}, {"7aug", "7#5"}, {"augmented7", "7#5"}, {"sevensharpfive", "7#5"},
    {"7b9", "7b9"}, {"sevenflatnine", "7b9"}, {"settebemollenove", "7b9"},
    {"7#9", "7#9"}, {"sevensharpnine", "7#9"},
    {"7#11", "7#11"}, {"sevensharpeleven", "7#11"},
    {"7b13", "7b13"}, {"sevenflatthirteen", "7b13"},
    {"7alt", "7alt"}, {"alt", "7alt"}, {"altered", "7alt"}, {"alterata", "7alt"}, {"alterato", "7alt"},
    {"m", "-"}, {"-", "-"}, {"min", "-"}, {"minor", "-"}, {"minore", "-"},
    {"m6", "-6"}, {"-6", "-6"}, {"min6", "-6"}, {"minor6", "-6"}, {"minorsix", "-6"}, {"minore6", "-6"},
    {"m7", "-7"}, {"-7", "-7"}, {"min7", "-7"}, {"minor7", "-7"}, {"minorseven", "-7"}, {"minorseventh", "-7"},
    {"minore7", "-7"}, {"minoresettima", "-7"}, {"settimaminore", "-7"},
    {"m9", "-9"}, {"-9", "-9"}, {"min9", "-9"}, {"minor9", "-9"}, {"minornine", "-9"}, {"minore9", "-9"},
    {"m11", "-11"}, {"-11", "-11"}, {"min11", "-11"}, {"minor11", "-11"}, {"minore11", "-11"},
    {"mmaj7", "-^7"}, {"-maj7", "-^7"}, {"minmaj7", "-^7"}, {"minormajor7", "-^7"}, {"minormajorseven", "-^7"},
    {"minoremaggiore7", "-^7"},
    {"h7", "h7"}, {"h", "h7"}, {"m7b5", "h7"}, {"-7b5", "h7"}, {"min7b5", "h7"}, {"minor7b5", "h7"}, {"m7-5", "h7"},
    {"halfdim", "h7"}, {"halfdiminished", "h7"}, {"half-diminished", "h7"}, {"semidiminuita", "h7"},
    {"semidiminuito", "h7"},
    {"dim", "o7"}, {"o", "o7"}, {"o7", "o7"}, {"dim7", "o7"}, {"diminished", "o7"}, {"diminished7", "o7"},
    {"diminuita", "o7"}, {"diminuito", "o7"},
    {"+", "+"}, {"aug", "+"}, {"augmented", "+"}, {"aumentata", "+"}, {"aumentato", "+"}, {"eccedente", "+"},
};

// The order suggestions offer qualities in for a bare root.
constexpr const char* kSuggestOrder[] = {"", "7", "-7", "^7", "-", "6", "9", "-9"};

// A name as typed in lower case and the letter it stands for.
struct Solfege {
  const char* name;
  char letter;
};
// Longest first, so "sol" is not read as "so" and a stray "l".
constexpr Solfege kSolfege[] = {{"sol", 'G'}, {"do", 'C'}, {"re", 'D'}, {"mi", 'E'}, {"fa", 'F'}, {"la", 'A'}, {"si", 'B'}};

// Words may follow the note after white space, as in "c sharp"; signs must touch it, so "c b" has
// no accidental.
struct Accidental {
  const char* text;
  bool word;
  char sign;
};
// The first match wins, so "bemolle" must come before "b", which would otherwise match and leave
// "emolle" as the quality.
constexpr Accidental kAccidentals[] = {{"bemolle", true, 'b'}, {"diesis", true, '#'}, {"flat", true, 'b'},
                                       {"sharp", true, '#'}, {"\u266d", false, 'b'}, {"\u266f", false, '#'},
                                       {"#", false, '#'},    {"b", false, 'b'}};

struct ReadRoot {
  QString root;   // "Bb"
  // Number of typed characters the root used up, accidental and any space before it included; the
  // quality starts there.
  qsizetype length = 0;
};

// The accidental at `from` (words also after white space): its sign and where the root then ends.
std::optional<std::pair<char, qsizetype>> readAccidental(const QString& lower, qsizetype from) {
  for (const Accidental& a : kAccidentals) {
    const QString text = QString::fromUtf8(a.text);
    if (QStringView(lower).mid(from).startsWith(text)) return std::make_pair(a.sign, from + text.size());
    if (a.word) {
      qsizetype at = from;
      while (at < lower.size() && lower[at].isSpace()) ++at;
      if (at > from && QStringView(lower).mid(at).startsWith(text)) return std::make_pair(a.sign, at + text.size());
    }
  }
  return std::nullopt;
}

ReadRoot withAccidental(char letter, const QString& lower, qsizetype end) {
  ReadRoot out{QString(QChar::fromLatin1(letter)), end};
  if (auto acc = readAccidental(lower, end)) {
    out.root += QChar::fromLatin1(acc->first);
    out.length = acc->second;
  }
  return out;
}

// Every way the text may begin with a root: solfège first, then a letter.
std::vector<ReadRoot> readRoots(const QString& text) {
  // "Faug" gives two readings: "fa" with "ug" left, and F with "aug" left. The order decides when
  // both work: "dom7" is read as "do" plus "m7", so it gives C minor seventh and not D.
  const QString lower = text.toLower();
  std::vector<ReadRoot> out;
  for (const Solfege& s : kSolfege) {
    const QString name = QString::fromLatin1(s.name);
    if (lower.startsWith(name)) {
      out.push_back(withAccidental(s.letter, lower, name.size()));
      // At most one name is taken, so the result holds two readings at most.
      break;
    }
  }
  if (!lower.isEmpty() && lower[0] >= u'a' && lower[0] <= u'g')
    out.push_back(withAccidental(static_cast<char>(lower[0].toUpper().toLatin1()), lower, 1));
  return out;
}

// Only these four spellings are replaced, by the name the key gives the same pitch. Other roots
// stay as typed, even if the key would spell them differently.
QString respell(const QString& root, const KeySpelling& spelling) {
  static const QStringList odd = {"Cb", "Fb", "E#", "B#"};
  if (root.size() != 2 || !odd.contains(root)) return root;
  const auto pc = notePc(root);
  return pc ? spelling[static_cast<size_t>(*pc)] : root;
}

// Case must be read before lowering, because "M7" is major and "m7" minor.
QString normaliseQuality(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool digitNext = i + 1 < text.size() && text[i + 1].isDigit();
    // A capital M means major only before a digit or at the end. In "Maj7" or "Min7" it is just
    // the first letter of a word and is lowered with the rest.
    if (c == u'M' && (digitNext || i + 1 == text.size())) {
      out += QStringLiteral("maj");
    } else if (c == u'\u0394' || c == u'\u2206' || c == u'^') {
      // Alone the sign implies the seventh, so "Δ" becomes "maj7"; before a digit the digit says
      // which, so "Δ9" becomes "maj9".
      out += digitNext ? QStringLiteral("maj") : QStringLiteral("maj7");
    } else if (c == u'\u00b0') {
      out += QStringLiteral("dim");
    } else if (c == u'\u00f8') {
      out += u'h';
    } else {
      out += c;
    }
  }
  out = out.toLower();
  out.replace(u'\u266d', u'b');
  out.replace(u'\u266f', u'#');
  QString compact;
  for (QChar c : out)
    if (!c.isSpace() && c != u'.' && c != u'_') compact += c;
  return compact;
}

// Empty text matches the first alias, the plain major chord, which is why a bare root such as "C"
// parses.
std::optional<QString> qualityOf(const QString& normalised) {
  for (const Alias& a : kAliases)
    if (normalised == QLatin1String(a.text)) return QString::fromLatin1(a.quality);
  return std::nullopt;
}

// A text that is a root and nothing else, respelled.
std::optional<QString> wholeRoot(const QString& text, const KeySpelling& spelling) {
  // The root must use up the whole text: "sib" gives Bb, while "Bbm" gives nothing.
  for (const ReadRoot& r : readRoots(text))
    if (r.length == text.size()) return respell(r.root, spelling);
  return std::nullopt;
}

struct SplitInput {
  QString root;
  QString quality;  // as typed
  std::optional<QString> bass;  // as typed after "/", trimmed
};

// Succeeds only if each part is understood. An unknown quality or an unreadable bass rejects this
// reading, and so does a slash with nothing after it, as in "C/".
std::optional<ChordInput> parseWith(const ReadRoot& r, const QString& text, const KeySpelling& spelling) {
  const QString rest = text.mid(r.length);
  const qsizetype slash = rest.indexOf(u'/');
  const auto qual = qualityOf(normaliseQuality(slash < 0 ? rest : rest.left(slash)));
  if (!qual) return std::nullopt;
  ChordInput out{respell(r.root, spelling), *qual, std::nullopt};
  if (slash >= 0) {
    const auto bass = wholeRoot(rest.mid(slash + 1).trimmed(), spelling);
    if (!bass) return std::nullopt;
    out.bass = bass;
  }
  return out;
}

// Joins "6/9" before the text is split, since otherwise the slash would be taken as the start of a
// bass note.
QString trimmedInput(const QString& text) { return QString(text.trimmed()).replace(QStringLiteral("6/9"), QStringLiteral("69")); }

}  // namespace

// Holds the same qualities that kAliases leads to; one added only here could not be reached by
// typing.
const QStringList& EDITOR_QUALITIES() {
  static const QStringList list = {"",   "6",   "69",  "^7",  "^9",  "7",   "9",   "13",  "sus",
                                   "7sus", "add9", "-",  "-6",  "-7",  "-9",  "-11", "-^7", "h7",
                                   "o7", "+",   "7#5", "7b5", "7b9", "7#9", "7#11", "7b13", "7alt"};
  return list;
}

std::optional<ChordInput> parseChordInput(const QString& text, const KeySpelling& spelling) {
  const QString t = trimmedInput(text);
  // Solfège is read first; a text it leaves unreadable ("Faug") gets its letter reading.
  for (const ReadRoot& r : readRoots(t))
    if (auto parsed = parseWith(r, t, spelling)) return parsed;
  return std::nullopt;
}

QString chordLabel(const ChordInput& chord) {
  // "n" marks no chord, so it is answered before the note formatting.
  if (chord.root == u"n") return QStringLiteral("N.C.");
  QString out = fmtNote(chord.root) + fmtQuality(chord.qual);
  if (chord.bass && !chord.bass->isEmpty()) out += u'/' + fmtNote(*chord.bass);
  return out;
}

// Carries over root, quality and bass; an alternate or editorial text is not part of the result. A
// note that has no pitch gives no value, apart from "n", which is tested first.
std::optional<ChordInput> chordInputOf(const std::optional<ChartChord>& chord) {
  if (!chord) return std::nullopt;
  if (chord->note == u"n") return ChordInput{QStringLiteral("n"), {}, std::nullopt};
  if (!notePc(chord->note)) return std::nullopt;
  ChordInput out{chord->note, cleanQuality(chord->modifiers), std::nullopt};
  if (chord->over && !chord->over->note.isEmpty()) out.bass = chord->over->note;
  return out;
}

// Suggestions come in the order they are offered, so the sequence of the branches is the ranking.
std::vector<ChordSuggestion> suggestChords(const QString& text, const KeySpelling& spelling, int max) {
  std::vector<ChordSuggestion> out;
  auto offer = [&](ChordInput c) {
    // Once max is reached, further offers do nothing, so the loops below need no limit of their
    // own. Equal chords reached through several aliases are kept once, at their first place.
    if (static_cast<int>(out.size()) >= max) return;
    for (const ChordSuggestion& s : out)
      if (s.chord == c) return;
    out.push_back({c, chordLabel(c)});
  };
  const QString t = trimmedInput(text);
  const std::vector<ReadRoot> roots = readRoots(t);
  if (roots.empty()) {
    if (t.isEmpty()) {
      for (const char* n : {"C", "D", "E", "F", "G", "A", "B"}) offer({QString::fromLatin1(n), {}, std::nullopt});
      return out;
    }
    // Completes a begun Italian name that no root reading covers: "s" offers G for "sol" and B for
    // "si", while "d" never gets here because it already reads as a letter.
    const QString lower = t.toLower();
    for (const Solfege& s : kSolfege) {
      const QString name = QString::fromLatin1(s.name);
      if (name.startsWith(lower) && name.size() > lower.size()) offer({QString(QChar::fromLatin1(s.letter)), {}, std::nullopt});
    }
    return out;
  }
  // The reading that parses wins; else the first (solfège).
  const ReadRoot* root = &roots.front();
  for (const ReadRoot& r : roots)
    if (parseWith(r, t, spelling)) {
      root = &r;
      break;
    }
  const QString note = respell(root->root, spelling);
  const QString rest = t.mid(root->length);
  const qsizetype slash = rest.indexOf(u'/');
  if (slash >= 0) {
    // An unknown quality before the slash counts as major here, so bass notes are still offered
    // where parsing would fail.
    const QString qual = qualityOf(normaliseQuality(rest.left(slash))).value_or(QString());
    const QString typed = rest.mid(slash + 1).trimmed();
    const auto asRead = wholeRoot(typed, spelling);
    // A name fits if it starts with the typed text or has the same pitch as the typed root: "sol"
    // finds G by pitch. With nothing typed after the slash, each name of the key fits.
    for (const QString& name : spelling)
      if (name.toLower().startsWith(typed.toLower()) || (asRead && notePc(name) == notePc(*asRead))) offer({note, qual, name});
    // Adds the bass as typed when the key spells that pitch differently; if the names agree, offer
    // drops it as a duplicate.
    if (asRead) offer({note, qual, *asRead});
    return out;
  }
  const QString typedQual = normaliseQuality(rest);
  if (typedQual.isEmpty()) {
    for (const char* q : kSuggestOrder) offer({note, QString::fromLatin1(q), std::nullopt});
    return out;
  }
  // The exact match goes first. For "m" that is minor, although "maj" comes earlier in the table
  // and also begins with m.
  if (auto exact = qualityOf(typedQual)) offer({note, *exact, std::nullopt});
  for (const Alias& a : kAliases)
    if (QLatin1String(a.text).size() > 0 && QString::fromLatin1(a.text).startsWith(typedQual))
      offer({note, QString::fromLatin1(a.quality), std::nullopt});
  return out;
}

}  // namespace tq::charts
