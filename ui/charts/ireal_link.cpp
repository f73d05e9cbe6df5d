/*
 * Finds chart links in a text, cuts each into song records and turns the records into songs, and
 * in the other direction joins charts into records inside a small page. Reading runs from locating
 * a link, through percent-decoding and splitting at "===", to splitting each record at "=" and
 * unscrambling its music. The scheme found with a link goes along with its records, because it
 * decides which field holds what. Writing mirrors these steps, so the separators, field order and
 * composer swap have to agree on both sides. The functions share no changing state.
 */
#include "charts/ireal_link.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "charts/ireal_music.h"
#include "charts/measures.h"

namespace tq::charts {
namespace {

struct LinkScheme {
  const char16_t* name;
  int style, key, music, tempo;  // field positions from 1; tempo 0: none
};
// readMusic tells the schemes apart by address, so pass references or pointers to these two
// constants and not copies.
constexpr LinkScheme kIrealb{u"irealb://", 4, 5, 7, 9};
constexpr LinkScheme kIrealbook{u"irealbook://", 3, 4, 6, 0};

// The single quote counts only for a link that one opened, because percent-encoding leaves
// apostrophes as they are and a link in double quotes may hold them.
bool endsLinkBody(QChar c, bool singleQuoted) {
  return c == u'"' || c == u'<' || c.isSpace() || (singleQuoted && c == u'\'');
}

struct FoundLink {
  const LinkScheme* scheme = nullptr;
  QString body;
  qsizetype end = 0;  // where the body ends in the text
};

// Takes whichever scheme occurs first from `after` on. The two searches cannot hit the same place,
// since "irealb" is followed by ":" in one name and by "o" in the other.
std::optional<FoundLink> findLink(const QString& text, qsizetype after = 0) {
  const qsizetype b = text.indexOf(QStringView(kIrealb.name), after);
  const qsizetype book = text.indexOf(QStringView(kIrealbook.name), after);
  if (b < 0 && book < 0) return std::nullopt;
  const bool isBook = book >= 0 && (b < 0 || book < b);
  const LinkScheme* scheme = isBook ? &kIrealbook : &kIrealb;
  const qsizetype start = isBook ? book : b;
  const bool singleQuoted = start > 0 && text[start - 1] == u'\'';
  qsizetype from = start + QStringView(scheme->name).size();
  qsizetype end = from;
  while (end < text.size() && !endsLinkBody(text[end], singleQuoted)) ++end;
  // `end` is the index of the stopping character, or the text's size, so a search for the next
  // link can resume there.
  return FoundLink{scheme, text.mid(from, end - from), end};
}

// Moves one trailing article to the front: "Man I Love, The" becomes "The Man I Love". The match
// is case-sensitive.
QString readTitle(const QString& field) {
  QString title = field.trimmed();
  for (const char* word : {"A", "An", "The"}) {
    const QString article = QString::fromLatin1(word);
    const QString suffix = QStringLiteral(", ") + article;
    if (title.endsWith(suffix)) {
      title = article + QStringLiteral(" ") + title.left(title.size() - suffix.size()).trimmed();
      break;
    }
  }
  return title;
}

// Reads only the leading digits, so "120.5" gives 120. Text without them, a zero or a number too
// large for int gives 0, which stands for no tempo.
int readTempo(const QString& field) {
  static const QRegularExpression leading(QStringLiteral("^\\s*\\+?(\\d+)"));
  auto match = leading.match(field);
  if (!match.hasMatch()) return 0;
  bool whole = false;
  const int tempo = match.captured(1).toInt(&whole);
  return whole && tempo > 0 ? tempo : 0;
}

// Plain music text: behind the marker it is scrambled; an old-style link without one holds it plain.
QString readMusic(const QString& field, const LinkScheme& scheme) {
  const QString marker = QString::fromLatin1(kMusicMarker);
  const qsizetype at = field.indexOf(marker);
  // Without the marker an "irealb" song has empty music, which tokenizes to one empty cell, so the
  // song is still listed.
  if (at < 0) return &scheme == &kIrealbook ? field : QString();
  const qsizetype from = at + marker.size();
  // The music runs to the next marker if there is one, otherwise to the end of the field.
  const qsizetype next = field.indexOf(marker, from);
  return permuteMusicBlocks(field.mid(from, next < 0 ? -1 : next - from));
}

// The family name comes first in a link; the swap is decided on the field as written.
QString readComposer(const QString& field) { return swapTwoWords(field).trimmed(); }

std::optional<IrealSong> readSong(const QString& record, const LinkScheme& scheme) {
  const QStringList fields = record.split(u'=');
  // Only the fields up to the music are required. The tempo comes later in an "irealb" record, and
  // when it is missing the lookup below gives an empty text and so a tempo of 0.
  if (fields.size() < scheme.music) return std::nullopt;
  auto field = [&](int position) { return position > 0 && position <= fields.size() ? fields[position - 1] : QString(); };
  IrealSong song;
  song.title = readTitle(field(1));
  song.composer = readComposer(field(2));
  song.style = field(scheme.style).trimmed();
  song.key = field(scheme.key).trimmed();
  song.bpm = scheme.tempo ? readTempo(field(scheme.tempo)) : 0;
  song.cells = tokenizeIrealMusic(readMusic(field(scheme.music), scheme));
  return song;
}

// Every run of "=" becomes one space, so a field cannot break the record apart.
QString cleanField(const QString& text) {
  static const QRegularExpression equals(QStringLiteral("=+"));
  return QString(text).replace(equals, QStringLiteral(" ")).trimmed();
}

// The music keeps its spacing; an "=" there (in a comment, say) would split the record on reading.
QString musicField(const std::vector<ChartCell>& cells) {
  static const QRegularExpression equals(QStringLiteral("=+"));
  return cellsToIrealMusic(cells).replace(equals, QStringLiteral(" "));
}

QString orDefault(const QString& text, const char* fallback) {
  return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

QString escapeHtml(const QString& text) {
  QString out = text;
  // The ampersand has to go first, or the "&" of the entities added below would be escaped again.
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  return out;
}

int hexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Strict UTF-8 of one run of escaped bytes: every sequence complete, shortest form, no surrogates.
std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes) {
  QString out;
  qsizetype i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    char32_t code = 0;
    // The smallest code that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused
    // as an overlong form.
    char32_t least = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + extra >= bytes.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each following byte adds six bits: E2 99 AD goes from 0x2 to 0x99 to 0x266D, the flat
      // sign.
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    out += QString::fromUcs4(&code, 1);
    i += extra + 1;
  }
  return out;
}

}  // namespace

// The white-space character is captured and put back, so applying the swap twice restores the
// text. That lets reading and writing share it.
QString swapTwoWords(const QString& text) {
  static const QRegularExpression twoWords(QStringLiteral("^(\\S+)(\\s)(\\S+)$"));
  auto match = twoWords.match(text);
  if (!match.hasMatch()) return text;
  return match.captured(3) + match.captured(2) + match.captured(1);
}

QString percentEncodeComponent(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QString out;
  out.reserve(bytes.size());
  static const char* hex = "0123456789ABCDEF";
  for (char raw : bytes) {
    const auto c = static_cast<unsigned char>(raw);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr("-_.!~*'()", c) != nullptr;
    // strchr also matches the terminating zero of its list, so a zero byte has to be excluded here
    // to be written as "%00".
    if (plain && c != 0) {
      out += QChar(c);
    } else {
      out += u'%';
      out += QChar(hex[c >> 4]);
      out += QChar(hex[c & 15]);
    }
  }
  return out;
}

std::optional<QString> percentDecodeComponent(const QString& text) {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      out += text[i++];
      continue;
    }
    // Neighbouring escapes are gathered before decoding because one character may span several:
    // "%C3%A9" is a single "é", and neither byte is valid alone.
    QByteArray run;
    while (i < text.size() && text[i] == u'%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      run.append(static_cast<char>(high * 16 + low));
      i += 3;
    }
    auto decoded = decodeUtf8Strictly(run);
    if (!decoded) return std::nullopt;
    out += *decoded;
  }
  return out;
}

namespace {

// The song records of one link, and its playlist name when it has one.
QStringList linkRecords(const FoundLink& link, QString* name) {
  // One malformed escape makes the whole body be taken as written, so a link that was never
  // encoded and holds a bare "%" can still be read.
  const QString body = percentDecodeComponent(link.body).value_or(link.body);
  // Splitting follows decoding because the separators may themselves be escaped as "%3D".
  QStringList parts = body.split(QStringLiteral("==="));
  // With several parts the last is the playlist name, not a song: "A===B===Name" gives two
  // records. A lone part is a record, and `name` is left untouched.
  if (parts.size() > 1) {
    const QString last = parts.takeLast().trimmed();
    if (name) *name = last;
  }
  parts.removeIf([](const QString& part) { return part.trimmed().isEmpty(); });
  return parts;
}

// Songs are read only once the whole count is known to be within bounds, so a huge list costs no
// more than its splitting.
void readRecords(IrealPlaylist& playlist, const std::vector<std::pair<QStringList, const LinkScheme*>>& links,
                 const IrealReadProgress& progress) {
  qsizetype records = 0;
  for (const auto& [parts, scheme] : links) records += parts.size();
  // The count is stored before the limit check, so a caller can tell an oversized list from an
  // empty one.
  playlist.records = static_cast<int>(std::min<qsizetype>(records, INT_MAX));
  if (records > MAX_PLAYLIST_SONGS) return;
  int read = 0;
  for (const auto& [parts, scheme] : links)
    for (const QString& part : parts) {
      // Reports at 0, 1000, 2000 and so on, then once more after the loop with the final count.
      // Records that are skipped count as read.
      if (progress && read % 1000 == 0) progress(read, playlist.records);
      ++read;
      auto song = readSong(part, *scheme);
      if (!song) continue;
      if (measureCount(song->cells) > MAX_CHART_BARS) {
        ++playlist.tooLong;
        continue;
      }
      playlist.songs.push_back(std::move(*song));
    }
  if (progress) progress(read, playlist.records);
}

}  // namespace

std::optional<IrealPlaylist> parseIrealPlaylist(const QString& text, const IrealReadProgress& progress) {
  auto link = findLink(text);
  if (!link) return std::nullopt;
  IrealPlaylist playlist;
  QStringList parts = linkRecords(*link, &playlist.name);
  readRecords(playlist, {{std::move(parts), link->scheme}}, progress);
  return playlist;
}

std::optional<IrealPlaylist> parseIrealLinks(const QString& text, const IrealReadProgress& progress) {
  std::vector<std::pair<QStringList, const LinkScheme*>> links;
  IrealPlaylist playlist;
  QString name;
  // Each search starts where the previous body ended, which lies past its scheme name, so the loop
  // moves forward even over an empty link.
  for (auto link = findLink(text); link; link = findLink(text, link->end)) {
    links.emplace_back(linkRecords(*link, &name), link->scheme);
    if (links.size() == 1) playlist.name = name;
    // Counting stops as soon as the list is too long to read.
    if (static_cast<qsizetype>(links.size()) > MAX_PLAYLIST_SONGS) break;
  }
  if (links.empty()) return std::nullopt;
  if (links.size() > 1) playlist.name.clear();
  readRecords(playlist, links, progress);
  return playlist;
}

QString irealSongRecord(const ChartFile& chart) {
  QString tempo = QStringLiteral("0");
  // A missing, non-finite or non-positive tempo is written as "0", which reads back as none.
  if (chart.bpm && std::isfinite(*chart.bpm) && *chart.bpm > 0) {
    tempo = QString::number(static_cast<long long>(std::floor(*chart.bpm + 0.5)));
  }
  // The order matches the positions in kIrealb. The defaults also protect the record: with the
  // empty third field, an empty composer would put three "=" in a row, which reads as the break
  // between songs. For the same reason the composer falls back to a blank, and the key before the
  // empty sixth field is never empty.
  const QStringList fields = {
      orDefault(cleanField(chart.title), "Untitled"),
      swapTwoWords(orDefault(cleanField(chart.composer), " ")),
      QString(),
      orDefault(cleanField(chart.style), "Medium Swing"),
      orDefault(cleanField(chart.key), "C"),
      QString(),
      QString::fromLatin1(kMusicMarker) + permuteMusicBlocks(musicField(chart.cells)),
      QString(),
      tempo,
      QStringLiteral("0"),
  };
  return fields.join(u'=');
}

QString irealHtml(const std::vector<ChartFile>& charts, const QString& playlistName) {
  if (charts.empty()) return {};
  QStringList records;
  for (const ChartFile& chart : charts) records.push_back(irealSongRecord(chart));
  QString linkText = records.join(QStringLiteral("==="));
  QString pageTitle;
  if (charts.size() > 1) {
    pageTitle = orDefault(cleanField(playlistName), "Tarvello");
    // The reader takes the last of several parts as the name, so without one here the last song
    // would be lost. A single chart has no "===" and needs no name.
    linkText += QStringLiteral("===") + pageTitle;
  } else {
    pageTitle = orDefault(cleanField(charts.front().title), "Untitled");
  }
  // Encoding leaves no double quote, "<", "&" or white space in the link, so it fits the attribute
  // unescaped and its body ends at the closing quote. The title is plain text and needs
  // escapeHtml.
  const QString link = QStringLiteral("irealb://") + percentEncodeComponent(linkText);
  const QString title = escapeHtml(pageTitle);
  return QStringLiteral("<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>") + title +
         QStringLiteral("</title></head>\n<body>\n<a href=\"") + link + QStringLiteral("\">") + title +
         QStringLiteral("</a>\n</body>\n</html>\n");
}

}  // namespace tq::charts
