/*
 * Turns stored numbers into what the settings rows and sheets show, and turns presses back into
 * values fit to store. The goal steppers clamp and the shown hour wraps, so a press at the end of
 * a range stays inside it. Message builders take their wording from foundation::t and put counts
 * into it; restoreDoneText gets its phrases from countPhrases, whose keys are the placeholder
 * names in the sentence. Nothing is kept between calls except two statics built on first use.
 */
#include "settingsscreen/rules.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "foundation/links.h"
#include "foundation/strings.h"

namespace tq::settingsscreen {

// A negative goal counts as none. 135 minutes give 2 h 15 min; 1500 give 24 h 0 min, because the
// hours are capped while the minutes still come from the remainder.
GoalEdit goalSheetStart(long long goalMinutes) {
  const long long total = std::max(0LL, goalMinutes);
  GoalEdit e;
  e.hours = static_cast<int>(std::min(24LL, total / 60));
  // 55 is the highest minute the stepper reaches, so a remainder of 59 starts at 55. Other
  // remainders are kept as they are: 47 stays 47.
  e.minutes = static_cast<int>(std::clamp(total % 60, 0LL, 55LL));
  return e;
}

// Stops at the ends instead of wrapping: 24 plus one step stays 24.
int stepGoalHours(int hours, int delta) { return std::clamp(hours + delta, 0, 24); }
// The minutes don't carry into the hours: a step up from 55 stays 55, and a step up from 47 gives
// 52.
int stepGoalMinutes(int minutes, int delta) { return std::clamp(minutes + 5 * delta, 0, 55); }

int shownHour(int storedHour) {
  // Adding 24 before the second remainder brings a negative hour into range, since C++ keeps the
  // sign: -1 becomes 23, shown as 11.
  const int h = ((storedHour % 24) + 24) % 24 % 12;
  return h == 0 ? 12 : h;
}
bool shownPm(int storedHour) { return ((storedHour % 24) + 24) % 24 >= 12; }
// The remainder turns the wheel's 12 into 0 before the half day is added: 12 AM gives 0, 12 PM
// gives 12 and 1 PM gives 13.
int hourFromWheels(int shown, bool pm) { return (shown % 12) + (pm ? 12 : 0); }

// Works on a copy, so the input list is still there to hand back when the press is refused.
QList<int> toggleWeekday(const QList<int>& days, int day) {
  QList<int> next = days;
  if (next.contains(day))
    next.removeAll(day);
  else
    next.append(day);
  // Removing the last day returns the input as it came, which lets the caller detect the refusal
  // by comparing the two lists.
  if (next.isEmpty()) return days;
  // Sorted, so the order of the presses doesn't show in the result: 5 added to 1, 6 gives 1, 5, 6.
  std::sort(next.begin(), next.end());
  return next;
}

QList<int> outputPairs(int channels) {
  QList<int> pairs;
  // One pair is offered even for 0 or 1 channels, and an odd last channel is left out: 5 channels
  // give 0 and 2.
  for (int i = 0; i < std::max(1, channels / 2); ++i) pairs << 2 * i;
  return pairs;
}

// Channels count from 0 inside and from 1 on the screen, so first channel 2 reads "3 / 4".
QString pairLabel(int first) { return QString::number(first + 1) + " / " + QString::number(first + 2); }

// One real name is enough. An empty list, or one with only blank and numbered names, gives false.
bool inputNamesKnown(const QVariantList& inputs) {
  // Anchored at both ends, so "Microphone 2" is a fallback name but "Microphone 2 USB" is a real
  // one.
  static const QRegularExpression fallback(QStringLiteral("^Microphone \\d+$"));
  for (const QVariant& v : inputs) {
    const QString name = v.toMap().value("name").toString();
    if (!name.isEmpty() && !fallback.match(name).hasMatch()) return true;
  }
  return false;
}

QString shortenMiddle(const QString& text, int max) {
  // Below 3 there is no room for a character on each side of the ellipsis, so the text comes back
  // whole, even though it is longer than max.
  if (text.size() <= max || max < 3) return text;
  const int keep = max - 1;
  // The ellipsis takes one place and the head gets the odd one: max 10 keeps 9 characters, 5 in
  // front and 4 behind.
  const int head = (keep + 1) / 2;
  return text.left(head) + QChar(0x2026) + text.right(keep - head);
}

QString fill(QString text, const QVariantMap& values) {
  // Placeholders without a value stay in the text as they are.
  for (auto it = values.begin(); it != values.end(); ++it) text.replace("{{" + it.key() + "}}", it.value().toString());
  return text;
}

QString backupDateText(std::int64_t exportedAtMs, const QString& fileName) {
  // Zero stands for a backup without a usable date; the file name then tells the user which one
  // was picked.
  if (exportedAtMs == 0) return fileName;
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(exportedAtMs), QStringLiteral("d MMM yyyy, HH:mm"));
}

QString lastBackupText(std::int64_t atMs) {
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(atMs), QStringLiteral("d MMM, HH:mm"));
}

QString restoreFailureText(const std::string& reason) {
  using foundation::t;
  // Empty text tells the caller to show no alert, since the user closed the dialog on purpose.
  if (reason == "canceled") return {};
  if (reason == "notJson") return t("settings.backupNotJson", "That file couldn't be read as a backup — it may be damaged or only partly downloaded.");
  if (reason == "unreadable") return t("settings.backupUnreadable", "That file couldn't be opened. If it lives in a cloud folder, download it first, then try again.");
  if (reason == "newerVersion") return t("settings.backupTooNew", "This backup was made by a newer version of Tarvello. Update the app first, then restore.");
  // Any reason not named above ends here too, so a new reason needs its own line to get its own
  // wording.
  return t("settings.backupInvalid", "That file isn't a Tarvello backup.");
}

// The keys must match {{songs}}, {{sessions}} and {{notes}} in the messages that take this map.
QVariantMap countPhrases(const backup::Counts& counts) {
  using foundation::t;
  return {{"songs", t("settings.countSongs", "{{count}} songs", {{"count", counts.songs()}})},
          {"sessions", t("settings.countSessions", "{{count}} sessions", {{"count", counts.sessions}})},
          {"notes", t("settings.countNotes", "{{count}} diary entries", {{"count", counts.notes}})}};
}

QString restoreDoneText(const backup::Counts& counts, const backup::Discards& d) {
  using foundation::t;
  QStringList lines;
  lines << t("settings.backupRestoreDone", "Restored {{songs}} · {{sessions}} · {{notes}}.", countPhrases(counts));
  // Each further line appears only when its count is above zero, so a restore that dropped nothing
  // shows the first line alone.
  const long long skipped = backup::skippedRows(d);
  if (skipped > 0) {
    // With unknown tables the line names them all, but its count is the whole skipped total, not
    // only the rows of those tables.
    if (!d.unknownTables.empty()) {
      QStringList tables;
      for (const auto& name : d.unknownTables) tables << QString::fromStdString(name);
      lines << t("settings.backupRestoreSkippedFrom", "Skipped {{count}} rows this version has nowhere to store (sections: {{tables}}).",
                 {{"count", skipped}, {"tables", tables.join(", ")}});
    } else {
      lines << t("settings.backupRestoreSkipped", "Skipped {{count}} rows this version couldn't read.", {{"count", skipped}});
    }
  }
  if (d.ignoredValues > 0)
    lines << t("settings.backupRestoreIgnoredValues", "{{count}} saved values didn't fit this version and were left out.",
               {{"count", d.ignoredValues}});
  if (d.deadReferences > 0)
    lines << t("settings.backupRestoreDeadRefs", "{{count}} links pointed at something that no longer exists and were cleared.",
               {{"count", d.deadReferences}});
  return lines.join("\n");
}

const std::vector<LicenseSection>& currentLicenseSections() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference.
  static const std::vector<LicenseSection> sections = {
      {"Music notation",
       "Scores are read, laid out and played by Tarvello's own notation engine, drawn with the Bravura font (SIL Open Font "
       "License 1.1, Steinberg Media Technologies), and played with the FluidR3 General MIDI SoundFont (MIT License, Frank "
       "Wen) and the GeneralUser GS SoundFont (S. Christian Collins, free licence). Sources: github.com/steinbergmedia/bravura, "
       "packages.debian.org/fluid-soundfont-gm."},
      {"MP3 export",
       "MP3 files are encoded with LAME (GNU LGPL v2 or later, the LAME project; lame.sourceforge.io), loaded as a shared "
       "library. MP3 is royalty-free since its patents expired in 2017."},
      {"Time-stretch & pitch shift",
       "Live tempo and pitch changes and offline renders use Rubber Band Library (GNU GPL v2 or later, Breakfast Quay; "
       "breakfastquay.com/rubberband)."},
      {"Music source separation",
       "The four-stem separation model and its code (MIT License) were made for Tarvello; the separator program "
       "tarvello-stems runs it on this device, with its source beside the program's. The model weights were converted for "
       "on-device use and process only your own files."},
      {"iReal Pro charts",
       "Chord-chart playlists are read by Tarvello's own reader of the iReal Pro link format (MIT License)."},
      {"Frameworks",
       "Qt 6 (GNU LGPL v3, The Qt Company; qt.io), RtAudio and RtMidi (MIT License, Gary P. Scavone), SQLite (public domain), "
       "nlohmann/json (MIT), KissFFT (BSD), Opus and libwebm (BSD), libcurl (curl licence, MIT-style), pugixml (MIT), libzip "
       "(BSD), Brotli (MIT), QCoro (MIT). The full licence texts are in /usr/share/doc/<package>/copyright on this system."},
      {"Audio decoding fallback (Linux)",
       "Compressed audio is decoded with FFmpeg's libavformat, libavcodec and libswresample (GNU LGPL v2.1, no GPL codecs; "
       "ffmpeg.org), loaded at run time as separate shared libraries and replaceable without an update of the program."},
  };
  return sections;
}

QString currentLgplNote() {
  // The address comes from the shared constant, so the note and the support row can't differ.
  return QStringLiteral(
             "The LGPL components (Qt, LAME, FFmpeg) ship as separately loaded shared libraries and can be modified "
             "and replaced. Their sources are at the addresses listed above. Write to %1 (Settings → About) for a copy of the "
             "sources or instructions for relinking.")
      .arg(QString::fromLatin1(foundation::SUPPORT_EMAIL));
}

}  // namespace tq::settingsscreen
