/*
 * Turns chord-chart music text into a list of cells and turns such a list back into text.
 * Tokenizer walks the text from left to right, trying a chord at each position before anything
 * else, and fills the current cell until a chord, a sign, a blank or an unknown character moves it
 * on. A bar line can touch two cells: the one before gets the closing, the current one the
 * opening. The writer chooses its token order by how the reader will attach each token.
 * permuteMusicBlocks is separate and works on plain text, whatever it holds.
 */
#include "charts/ireal_music.h"

#include <algorithm>
#include <optional>

#include "charts/meters.h"
#include "internal/numbers.h"
#include "internal/quality.h"

namespace tq::charts {
namespace {

bool isRootLetter(QChar c) { return c >= u'A' && c <= u'G'; }
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The next position of one character at or after a position. The tokenizer asks for positions that only
// grow, so a text full of unclosed "<" or "(" is still scanned once, not once per token.
class NextOf {
 public:
  NextOf(const QString& text, QChar c) : text_(text), c_(c) {}
  qsizetype from(qsizetype pos) {
    // The last answer still holds when the new position lies between the last start and its hit,
    // or when that search found nothing, since a later start cannot find more. After a search from
    // 3 that hit 10, asking from 7 returns 10 at once, while asking from 11 searches again.
    if (searchedFrom_ >= 0 && searchedFrom_ <= pos && (found_ < 0 || found_ >= pos)) return found_;
    searchedFrom_ = pos;
    found_ = text_.indexOf(c_, pos);
    return found_;
  }

 private:
  const QString& text_;
  QChar c_;
  qsizetype searchedFrom_ = -1;
  qsizetype found_ = -1;
};

struct ChordMatch {
  qsizetype length = 0;
  std::optional<ChartChord> chord;  // nothing for a lone space
};

// "/" and a root, at `i`; advances `i` past it.
std::optional<ChordBass> readBass(QStringView s, qsizetype& i) {
  if (i + 1 >= s.size() || s[i] != u'/' || !isRootLetter(s[i + 1])) return std::nullopt;
  qsizetype end = i + 2;
  if (end < s.size() && (s[end] == u'#' || s[end] == u'b')) ++end;
  QStringView bass = s.mid(i + 1, end - i - 1);
  i = end;
  const qsizetype noteLength = bass.size() > 1 && (bass[1] == u'#' || bass[1] == u'b') ? 2 : 1;
  return ChordBass{bass.left(noteLength).toString(), bass.mid(noteLength).toString()};
}

// Where `s` starts in the tokenized text, and the finder of ")" over that text; none inside an alternate.
struct ParenFinder {
  NextOf* next = nullptr;
  qsizetype base = 0;
};

std::optional<ChordMatch> matchFormOne(QStringView s, ParenFinder parens);
std::optional<ChordMatch> matchChord(QStringView s, ParenFinder parens);

// "(" text ")" at `i`: the text read as a chord of form one, or null.
std::shared_ptr<const ChartChord> readAlternate(QStringView s, qsizetype& i, bool& present, ParenFinder parens) {
  present = false;
  if (i >= s.size() || s[i] != u'(') return nullptr;
  // The finder works in positions of the whole text, so the base is added going in and taken off
  // coming out. With base 40 a miss gives -1 - 40 = -41, which the max lifts back to -1.
  const qsizetype close = parens.next ? std::max<qsizetype>(-1, parens.next->from(parens.base + i + 1) - parens.base)
                                      : s.indexOf(u')', i + 1);
  if (close < 0) return nullptr;
  QStringView inside = s.mid(i + 1, close - i - 1);
  // Closed brackets are consumed and reported even when the text inside is no chord; otherwise
  // they would be left over and read as tokens of their own.
  i = close + 1;
  present = true;
  // Either form: an alternate may name only its bass ("W/A").
  auto alt = matchChord(inside, ParenFinder{});
  if (!alt || !alt->chord) return nullptr;
  alt->chord->alternate = nullptr;
  return std::make_shared<const ChartChord>(std::move(*alt->chord));
}

std::optional<ChordMatch> matchFormOne(QStringView s, ParenFinder parens) {
  if (s.isEmpty() || !isRootLetter(s[0])) return std::nullopt;
  ChartChord chord;
  qsizetype i = 1;
  if (i < s.size() && (s[i] == u'b' || s[i] == u'#')) ++i;
  chord.note = s.left(i).toString();
  const qsizetype quality = internal::qualityRun(s.mid(i));
  chord.modifiers = s.mid(i, quality).toString();
  i += quality;
  // Text between two stars is editorial, and several runs are joined. A star with no partner on
  // the same line is left unread, so it can begin the next token, such as a "*A" section mark.
  while (i < s.size() && s[i] == u'*') {
    qsizetype j = i + 1;
    while (j < s.size() && s[j] != u'*' && s[j] != u'\n' && s[j] != u'\r') ++j;
    if (j >= s.size() || s[j] != u'*') break;
    chord.editorial += s.mid(i + 1, j - i - 1);
    i = j + 1;
  }
  chord.over = readBass(s, i);
  bool hasAlternate = false;
  chord.alternate = readAlternate(s, i, hasAlternate, parens);
  return ChordMatch{i, std::move(chord)};
}

std::optional<ChordMatch> matchChord(QStringView s, ParenFinder parens) {
  if (auto one = matchFormOne(s, parens)) return one;
  if (s.isEmpty() || !QStringView(u" Wp").contains(s[0])) return std::nullopt;
  ChartChord chord;
  chord.note = s.left(1).toString();
  qsizetype i = 1;
  chord.over = readBass(s, i);
  bool hasAlternate = false;
  chord.alternate = readAlternate(s, i, hasAlternate, parens);
  // A blank alone matches without a chord, so step() leaves that cell empty and moves on. " /G"
  // does give a chord, with " " as its note and G as its bass.
  if (s[0] == u' ' && !chord.over && !hasAlternate) return ChordMatch{1, std::nullopt};
  return ChordMatch{i, std::move(chord)};
}

// Needs a non-empty view, which run() ensures by stopping at the end of the text. The finder
// answers in whole-text positions: "<Fine>" at base 20 closes at 25, which gives 25 - 20 + 1 = 6.
// A "<" that is not closed counts as one character.
qsizetype otherTokenLength(QStringView s, qsizetype base, NextOf& closeAngle) {
  if (s.size() >= 2 && s[0] == u'*' && isAsciiLetter(s[1])) return 2;
  if (s.size() >= 3 && s[0] == u'T' && isDigit(s[1]) && isDigit(s[2])) return 3;
  if (s.size() >= 2 && s[0] == u'N') return 2;
  if (s[0] == u'<') {
    const qsizetype close = closeAngle.from(base + 1);
    if (close >= 0) return close - base + 1;
  }
  return 1;
}

bool holdsAnyOf(const QString& text, QStringView chars) {
  for (QChar c : chars) {
    if (text.contains(c)) return true;
  }
  return false;
}

class Tokenizer {
 public:
  // One empty cell exists from the start, so current() is valid before the first token.
  explicit Tokenizer(QString text) : text_(std::move(text)) { cells_.emplace_back(); }
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  std::vector<ChartCell> run() {
    // Each step consumes at least one character, and the cap bounds the work on long texts. The
    // cells are moved out at the end, so run() is meant for one call.
    for (int tokens = 0; pos_ < text_.size() && tokens < kMaxMusicTokens; ++tokens) step();
    return std::move(cells_);
  }

 private:
  ChartCell& current() { return cells_[current_]; }

  void openPendingBar() {
    // After "]", "}" or "Z" the next chord opens a bar even if no "|" was written, unless its cell
    // already has an opening.
    if (pendingBar_ && !holdsAnyOf(current().bars, u"([{")) current().bars.prepend(u'(');
    pendingBar_ = false;
  }

  void advance() {
    // No cell is added once the text is used up, so a final chord is not followed by an empty
    // cell. Callers must move pos_ past their token before calling, because this test reads it.
    if (pos_ >= text_.size()) return;
    previous_ = current_;
    cells_.emplace_back();
    current_ = cells_.size() - 1;
  }

  void closePrevious(QStringView closing) {
    // A cell is closed once: in "]|" the bracket closes the cell and resets previous_, so the "|"
    // adds no ")" to it.
    if (previous_) cells_[*previous_].bars += closing;
    previous_.reset();
  }

  void step() {
    QStringView rest = QStringView(text_).mid(pos_);
    if (auto match = matchChord(rest, ParenFinder{&closeParen_, pos_})) {
      pos_ += match->length;
      current().chord = std::move(match->chord);
      if (current().chord) {
        openPendingBar();
      } else {
        // A blank after a closing bar line uses up the pending opening, so a chord further on does
        // not open a bar by itself.
        pendingBar_ = false;
      }
      advance();
      return;
    }
    const qsizetype length = otherTokenLength(rest, pos_, closeAngle_);
    const QString token = rest.left(length).toString();
    pos_ += length;
    switch (token[0].unicode()) {
      case u'<':
        current().comments.push_back(token.size() >= 2 ? token.mid(1, token.size() - 2) : QString());
        break;
      case u'{':
      case u'[':
        closePrevious(u")");
        current().bars = token;
        pendingBar_ = false;
        break;
      case u'|':
        closePrevious(u")");
        current().bars = QStringLiteral("(");
        pendingBar_ = false;
        break;
      case u']':
      case u'}':
      case u'Z':
        closePrevious(token);
        pendingBar_ = true;
        break;
      case u'n':
      case u'x':
      case u'r': {
        openPendingBar();
        ChartChord sign{token.left(1), {}, {}, std::nullopt, nullptr};
        // An alternate written after the sign belongs to its cell.
        qsizetype after = 0;
        bool hasAlternate = false;
        sign.alternate = readAlternate(QStringView(text_).mid(pos_), after, hasAlternate, ParenFinder{&closeParen_, pos_});
        pos_ += after;
        current().chord = std::move(sign);
        advance();
        break;
      }
      case u'Y':
        current().spacer += 1;
        // A bar line that follows a spacer must not close the cell before the spacer.
        // cellsToIrealMusic relies on this when it places spacers.
        previous_.reset();
        break;
      case u'S':
      case u'T':
      case u'Q':
      case u'N':
      case u'U':
      case u's':
      case u'l':
      case u'f':
      case u'*':
        current().annots.push_back(token);
        break;
      case u',':
        break;
      default:
        // An unknown character still takes up a cell.
        advance();
        pendingBar_ = false;
        break;
    }
  }

  // Must be declared before the two finders, which are initialized with a reference to it. Copying
  // is deleted because a copy's finders would still refer to the first object's text.
  QString text_;
  NextOf closeParen_{text_, u')'};
  NextOf closeAngle_{text_, u'>'};
  qsizetype pos_ = 0;
  std::vector<ChartCell> cells_;
  size_t current_ = 0;
  std::optional<size_t> previous_;
  bool pendingBar_ = false;
};

// A "TS" annotation in the two-digit form the link can hold, or nothing when it cannot.
std::optional<QString> linkTimeAnnot(const QString& annot) {
  const qsizetype slash = annot.indexOf(u'/');
  if (slash < 0) return std::nullopt;
  auto beats = internal::readDigits(QStringView(annot).mid(2, slash - 2));
  auto value = internal::readDigits(QStringView(annot).mid(slash + 1));
  if (!beats || !value) return std::nullopt;
  if (*beats == 12 && *value == 8) return QStringLiteral("T12");
  if (*beats >= 1 && *beats <= 9 && *value >= 2 && *value <= 9) return QStringLiteral("T%1%2").arg(*beats).arg(*value);
  return std::nullopt;
}

}  // namespace

std::vector<ChartCell> tokenizeIrealMusic(const QString& music) {
  QString text = music;
  // These marks are expanded before tokenizing. Left alone, the Z of "LZ" would be read as a
  // closing bar line and the Q of "XyQ" as an annotation.
  text.replace(QStringLiteral("Kcl"), QStringLiteral("| x"));
  text.replace(QStringLiteral("LZ"), QStringLiteral(" |"));
  text.replace(QStringLiteral("XyQ"), QStringLiteral("   "));
  return Tokenizer(text.trimmed()).run();
}

QString irealChordToken(const std::optional<ChartChord>& chord) {
  if (!chord) return QStringLiteral(" ");
  static const QStringList signs = {"r", "x", "W", "n", "p", " "};
  // Signs are written without their modifiers. The parts that follow keep the order in which
  // matchFormOne reads them: editorial, bass, alternate.
  QString out = signs.contains(chord->note) ? chord->note : chord->note + chord->modifiers;
  if (!chord->editorial.isEmpty()) out += u'*' + chord->editorial + u'*';
  if (chord->over && !chord->over->note.isEmpty()) out += u'/' + chord->over->note + chord->over->modifiers;
  if (chord->alternate) out += u'(' + irealChordToken(*chord->alternate) + u')';
  return out;
}

QString cellsToIrealMusic(const std::vector<ChartCell>& cells) {
  QString out;
  bool afterChord = false;
  auto write = [&](const QString& piece) {
    if (piece.isEmpty()) return;
    out += piece;
    afterChord = false;
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    const ChartCell& cell = cells[i];
    QString opening;
    if (cell.bars.contains(u'{')) {
      opening = QStringLiteral("{");
    } else if (cell.bars.contains(u'[')) {
      opening = QStringLiteral("[");
    } else if (cell.bars.contains(u'(')) {
      opening = QStringLiteral("|");
    }
    const QString spacers(std::clamp(cell.spacer, 0, kMaxSpacers), u'Y');
    // A "|" adds ")" to the previous cell only if no spacer stands between them. So when the
    // previous cell holds ")", the opening is written first and the spacers after it; when it does
    // not, "Y|" keeps the reader from adding one.
    const bool previousClosedPlainly = i > 0 && cells[i - 1].bars.contains(u')');
    const bool spacersFirst = !opening.isEmpty() && !previousClosedPlainly;
    if (spacersFirst) write(spacers);
    write(opening);
    for (const QString& annot : cell.annots) {
      // Written out, these would be read back as chords on E and G.
      if (annot == u"E8" || annot.startsWith(u'G')) continue;
      QString written = annot;
      if (annot.startsWith(u"TS")) {
        auto twoDigit = linkTimeAnnot(annot);
        // An unconverted "TS10/4" would be read back as "T" and then "S", a segno, so a meter
        // without a two-digit form is left out.
        if (!twoDigit) continue;
        written = *twoDigit;
      }
      // The comma parts a chord from a star. In "C*A|D*B" the reader would take "A|D" as editorial
      // text of the C chord.
      if (written.startsWith(u'*') && afterChord) out += u',';
      write(written);
    }
    for (const QString& comment : cell.comments) write(u'<' + comment + u'>');
    if (!spacersFirst) write(spacers);
    write(irealChordToken(cell.chord));
    afterChord = true;
    // A plain ")" is not written, since the reader adds it at the next bar opening.
    if (cell.bars.contains(u'}')) {
      write(QStringLiteral("}"));
    } else if (cell.bars.contains(u'Z')) {
      write(QStringLiteral("Z"));
    } else if (cell.bars.contains(u']')) {
      write(QStringLiteral("]"));
    }
  }
  return out;
}

QString permuteMusicBlocks(const QString& text) {
  constexpr qsizetype kBlock = 50;
  QString out;
  out.reserve(text.size());
  qsizetype pos = 0;
  // Only a block with at least two characters after it is permuted: 52 characters swap the first
  // 50, while 51 or 50 characters come back unchanged. Since the length stays the same, a second
  // call undoes the first.
  while (text.size() - pos > kBlock) {
    QString block = text.mid(pos, kBlock);
    pos += kBlock;
    if (text.size() - pos >= 2) {
      for (qsizetype i = 0; i < kBlock / 2; ++i) {
        // Positions 5 to 9 and 24, with their mirrors 40 to 44 and 25, stay where they are; 0 to 4
        // and 10 to 23 trade places with 49 - i.
        if (i >= 5 && i < 10) continue;
        if (i >= 24) break;
        std::swap(block[i], block[kBlock - 1 - i]);
      }
    }
    out += block;
  }
  out += text.mid(pos);
  return out;
}

}  // namespace tq::charts
