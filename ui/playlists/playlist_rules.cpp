/*
 * Turns playlist data into the texts and choices shown for it: titles, durations, the score to
 * open, the link bar and the notice after an import. The functions hold no state beyond constant
 * patterns and lists built on first use, and take what they need as arguments. linkBar looks at
 * the row being given a book page first and at the track's link second, while summaryText builds a
 * title, a detail line and a success flag from one set of counts.
 */
#include "playlists/playlist_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "base/disk_full.h"

namespace tq::playlists {

// A label wins as it stands. Otherwise one known ending is cut from the file name whatever its
// case: "Song.MP3" gives "Song" and "a.mp3.wav" gives "a.mp3".
QString trackTitle(const std::optional<QString>& label, const QString& fileName) {
  if (label && !label->isEmpty()) return *label;
  static const QRegularExpression ext(QStringLiteral("\\.(mp3|m4a|aac|wav|aif|aiff|caf|flac|mp4|mov|m4v)$"),
                                      QRegularExpression::CaseInsensitiveOption);
  QString out = fileName;
  return out.remove(ext);
}

QString fmtDuration(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return {};
  // Rounding comes before the split into units, so 59.6 becomes 60 and prints "1:00" rather than
  // "0:60". 3725 splits into 1, 2 and 5 and prints "1:02:05". A positive value under half a second
  // prints "0:00".
  const long long total = std::llround(*seconds);
  const long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
  return QStringLiteral("%1:%2").arg(m).arg(ss);
}

std::optional<ScoreTarget> preferredTarget(const PlaylistLink& link, std::optional<ScoreView> choice) {
  // The PDF comes first unless the tab was chosen and exists. With no choice the comparison with
  // tab is true as well, so a track with both opens its PDF.
  if (link.pdfScoreId && (choice != ScoreView::tab || !link.scoreId)) return ScoreTarget{*link.pdfScoreId, true};
  if (link.scoreId) return ScoreTarget{*link.scoreId, false};
  return std::nullopt;
}

// Accepts more endings than trackTitle strips, so a "clip.3gp" counts as media but keeps its
// ending in the title. A name without a dot is not media.
bool isMediaFileName(const QString& name) {
  static const QStringList media{"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac",
                                 "mp4", "mov", "m4v", "3gp", "mts", "ts"};
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 && media.contains(name.mid(dot + 1).toLower());
}

LinkBar linkBar(const LinkBarInput& in) {
  LinkBar bar;
  // Editing a book row takes precedence over the playing track's link, so the bar never mixes the
  // two.
  if (in.bookRow) {
    bar.mode = LinkBarMode::book;
    const QString n = QString::number(in.bookRow->number);
    bar.text = QStringLiteral("Book page for track ") + n;
    bar.stepper = true;
    bar.page = in.requestedPage.value_or(in.bookRow->page.value_or(1));
    bar.useLabel = QStringLiteral("Use p.%1 for track %2").arg(bar.page).arg(n);
    return bar;
  }
  if (!in.link || !hasLink(*in.link)) return bar;
  const PlaylistLink& link = *in.link;
  // Only audio endings are cut here, so a video's name keeps its ending in the bar.
  static const QRegularExpression audio(QStringLiteral("\\.(mp3|m4a|aac|wav|aif|aiff|caf|flac)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString name = QString(in.backingName).remove(audio);
  bar.mode = LinkBarMode::linked;
  bar.pdfOpen = link.pdfScoreId == in.openScoreId;
  bar.tabOpen = link.scoreId == in.openScoreId;
  bar.text = bar.pdfOpen || bar.tabOpen ? QStringLiteral("Linked to ") + name
                                        : QStringLiteral("This track is linked to another score \u00b7 ") + name;
  // A link without a page counts as page 1, so being on page 1 then offers no button to store it.
  const long long linkPage = link.pdfPage.value_or(1);
  if (bar.pdfOpen) {
    bar.stepper = true;
    bar.page = in.requestedPage.value_or(linkPage);
    if (bar.page != linkPage) bar.useLabel = QStringLiteral("Use p.%1 for this track").arg(bar.page);
  }
  bar.tabPdfSwitch = link.scoreId && link.pdfScoreId;
  bar.linkPage = linkPage;
  // With both a tab and a PDF linked, the switch already leads to either, so the open button is
  // left to links with a single score.
  bar.openIt = !bar.pdfOpen && !bar.tabOpen && !bar.tabPdfSwitch;
  return bar;
}

namespace {

// One decimal below 10 and whole numbers from there: 1,572,864 bytes give "1.5" and 12.5 MB gives
// "13". A value such as 9.96 is still below 10 when tested and prints "10.0".
QString megabytes(long long bytes) {
  const double mb = static_cast<double>(bytes) / 1048576.0;
  if (mb >= 10) return QString::number(std::llround(mb));
  return QString::number(std::round(mb * 10) / 10, 'f', 1);
}

}  // namespace

ImportNotice summaryText(const TrackImportResult& r, const QString& playlistTitle) {
  const QString quoted = QStringLiteral("\u00ab") + playlistTitle + QStringLiteral("\u00bb");
  ImportNotice n;
  if (r.added > 0)
    n.title = QString::number(r.added) + (r.added == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
              QStringLiteral(" added to ") + quoted;
  else if (r.failed > 0 && r.alreadyInPlaylist == 0)
    n.title = QStringLiteral("No files added to ") + quoted;
  else
    n.title = QStringLiteral("Nothing added to ") + quoted;
  QStringList parts;
  if (r.copied > 0) {
    QString part = QString::number(r.copied) + QStringLiteral(" copied into Tarvello");
    // Under a tenth of a megabyte the size is left out.
    if (static_cast<double>(r.copiedBytes) / 1048576.0 >= 0.1) part += QStringLiteral(" (") + megabytes(r.copiedBytes) + QStringLiteral(" MB)");
    parts << part;
  }
  // The reused count includes files already in this playlist, which get a phrase of their own.
  // With 3 reused and 1 of them already here, 2 are reported as reused.
  const int reusedElsewhere = r.reused - r.alreadyInPlaylist;
  if (reusedElsewhere > 0)
    parts << QString::number(reusedElsewhere) + (reusedElsewhere == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
                 QStringLiteral(" already in the app, reused");
  if (r.alreadyInPlaylist > 0) parts << QString::number(r.alreadyInPlaylist) + QStringLiteral(" already in this playlist");
  // Failures from a full disk are part of the failed count and are taken out here, so no file is
  // reported twice.
  if (const int unread = r.failed - r.diskFull; unread > 0) parts << QString::number(unread) + QStringLiteral(" couldn\u2019t be read");
  if (r.diskFull > 0)
    parts << QString::number(r.diskFull) + QStringLiteral(" couldn\u2019t be copied because ") + QString::fromLatin1(DISK_FULL_TEXT);
  n.detail = parts.join(QStringLiteral(" \u00b7 "));
  // Files that were all in the playlist already count as success, even though nothing was added.
  n.ok = r.added > 0 || r.alreadyInPlaylist > 0;
  return n;
}

// A single file opens at once, and several open their first only when no tab is active, so a large
// import does not replace what is in use.
std::optional<Id> backingToOpenAfterImport(const TrackImportResult& r, bool studioHasActiveTab) {
  if (r.backingIds.empty()) return std::nullopt;
  if (r.backingIds.size() == 1 || !studioHasActiveTab) return r.backingIds.front();
  return std::nullopt;
}

}  // namespace tq::playlists
