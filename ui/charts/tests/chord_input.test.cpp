/*
 * Checks how typed chord text becomes a root, a quality and an optional bass, and which chords are
 * offered while typing. Parsing and suggesting both take a key's twelve root names, which settle
 * how notes are spelled. Parsed chords are flattened to one string, so a table row can pair an
 * input with its full reading.
 */
#include "charts/chord_input.h"

#include <gtest/gtest.h>

using namespace tq::charts;

namespace {

// The bar always stands between root and quality, so plain C reads "C|" and cannot be mistaken for
// "null", the result for refused text. A bass follows its slash: "D/F#" gives "D|/F#".
QString readAs(const QString& text, const QString& key = QStringLiteral("C")) {
  auto parsed = parseChordInput(text, rootSpelling(key));
  if (!parsed) return QStringLiteral("null");
  return parsed->root + u'|' + parsed->qual + (parsed->bass ? u'/' + *parsed->bass : QString());
}

QStringList labels(const std::vector<ChordSuggestion>& list) {
  QStringList out;
  for (const ChordSuggestion& s : list) out << s.label;
  return out;
}

}  // namespace

// Letters and solfege overlap, so the whole text decides: "Faug" is F with aug, not fa with "ug",
// while "Do♯ o7" is C sharp, not D. Text that is understood only in part is refused: "Cmaj13" does
// not fall back to a major seventh, and "C/" does not lose its slash.
TEST(ChordInput, RootsInLettersOrSolfegeWithAccidentalsInSymbolsOrWords) {
  struct Case {
    const char* text;
    const char* read;
  } cases[] = {
      {"Bb-7", "Bb|-7"},           {"sib m7", "Bb|-7"},         {"B flat minor 7", "Bb|-7"},
      {"la bemolle 7", "Ab|7"},    {"CM7", "C|^7"},             {"C\u0394", "C|^7"},
      {"C\u03949", "C|^9"},        {"C-7b5", "C|h7"},           {"C6/9", "C|69"},
      {"D/F#", "D|/F#"},           {"Fb", "E|"},                {"B#7", "C|7"},
      {"  sol 7sus4 ", "G|7sus"},  {"re diesis m", "D#|-"},     {"Do\u266f o7", "C#|o7"},
      {"F\u266dmaj7", "E|^7"},     {"mi half-diminished", "E|h7"}, {"G7 alt", "G|7alt"},
      {"C\u00b0", "C|o7"},         {"C\u00f8", "C|h7"},         {"A_min.7", "A|-7"},
      {"Faug", "F|+"},             {"fa aug", "F|+"},           {"Ebsharp", "null"},
      {"C/", "null"},              {"C/H", "null"},             {"Cmaj13", "null"},
      {"H7", "null"},              {"", "null"},                {"E\u266f", "F|"},
  };
  for (const Case& c : cases) EXPECT_EQ(readAs(QString::fromUtf8(c.text)), QString::fromUtf8(c.read)) << c.text;
  // Respelling follows the chart's key; other spellings stay as typed.
  EXPECT_EQ(readAs("Cb", "Gb"), "Cb|");
  // F spells this pitch Bb, yet a typed A# stays. Compare Fb and B# in the table, which turn into
  // E and C.
  EXPECT_EQ(readAs("A#7", "F"), "A#|7");
}

TEST(ChordInput, EveryQualityHasItsAliasesAndTheEditorOrder) {
  ASSERT_EQ(EDITOR_QUALITIES().size(), 27);
  EXPECT_EQ(EDITOR_QUALITIES().front(), "");
  EXPECT_EQ(EDITOR_QUALITIES().back(), "7alt");
  // Qualities come back in the short form that charts store, so a quality added to the list
  // without a matching alias fails here.
  for (const QString& q : EDITOR_QUALITIES()) {
    // Each quality reads back from the text the chart writes it with (the carets through "maj").
    QString typed = QString(q).replace(QStringLiteral("^"), QStringLiteral("maj"));
    // The plain sus quality is shown as "sus4", so that is the text to read back. "7sus" goes in
    // unchanged.
    if (q == "sus") typed = "sus4";
    auto parsed = parseChordInput("C" + typed);
    ASSERT_TRUE(parsed) << q.toStdString();
    EXPECT_EQ(parsed->qual, q);
  }
  // Italian names land where the English ones do.
  struct Case {
    const char* text;
    const char* qual;
  } cases[] = {{"settimamaggiore", "^7"}, {"semidiminuito", "h7"}, {"minoremaggiore7", "-^7"}, {"sette", "7"},
               {"tredicesima", "13"},     {"eccedente", "+"},      {"settebemollenove", "7b9"}, {"quarta", "sus"}};
  // "Re " is a solfege root with a space after it, so this also shows that the space does not
  // hinder the quality. Just the quality is compared.
  for (const Case& c : cases) EXPECT_EQ(parseChordInput(QStringLiteral("Re ") + c.text)->qual, c.qual) << c.text;
}

TEST(ChordInput, SuggestionsFollowWhatIsTyped) {
  EXPECT_EQ(labels(suggestChords("")), (QStringList{"C", "D", "E", "F", "G", "A", "B"}));
  EXPECT_EQ(labels(suggestChords("s")), (QStringList{"G", "B"}));  // sol, si
  // Eight entries are the default limit; the "C7/" case below meets it too, and a third argument
  // raises it.
  EXPECT_EQ(labels(suggestChords("D")), (QStringList{"D", "D7", "D-7", "DΔ7", "D-", "D6", "D9", "D-9"}));
  // "m" alone means minor and so comes first, but the text is still treated as unfinished and
  // other G chords follow.
  EXPECT_EQ(labels(suggestChords("Gm")).mid(0, 3), (QStringList{"G-", "G", "GΔ7"}));  // exact, then in table order
  EXPECT_EQ(labels(suggestChords("Bbdim")), (QStringList{"B♭°7"}));
  EXPECT_EQ(labels(suggestChords("C7/")).size(), 8);  // the first eight of the twelve basses
  // A lower-case b matches both basses that start with that letter, and the spelling of F names
  // the lower one B♭.
  EXPECT_EQ(labels(suggestChords("C7/b", rootSpelling("F"))), (QStringList{"C7/B♭", "C7/B"}));
  for (const ChordSuggestion& s : suggestChords("F", rootSpelling("F"), 30)) EXPECT_EQ(chordLabel(s.chord), s.label);
  EXPECT_EQ(chordLabel({"n", "", std::nullopt}), "N.C.");
}
