#pragma once
// The names of what the studio writes as new audio: an export's default name with its tags, the file
// name typed for it, a trimmed backing's name, and the format a backing is rendered into before a
// take. Pure; any thread.

#include <QString>

namespace tq::studio {

// The name without its last extension.
QString withoutExtension(const QString& name);

struct ExportTags {
  bool withTake = false, loopOnly = false;
  bool stemsMix = false;  // a stem is soloed, muted or below full gain
  int speedPercent = 100, semitones = 0, cents = 0;
};
// "Song (mix 85% +2st)": the backing's name without extension and, when any, the tags in brackets.
QString exportDefaultName(const QString& backingName, const ExportTags& tags);
// The typed name trimmed (the backing's name without extension when empty), each run of "/", "\"
// and ":" made "-", then "." and the extension.
QString exportFileName(const QString& typed, const QString& backingName, const QString& ext);
// The name without extension and without an earlier " — trim m:ss", then " — trim " and the length.
QString trimmedName(const QString& name, double seconds);
// What a backing is rendered into before a take or trimmed into: "wav" for WAV, AIFF and CAF files
// (the extension read before any "?"), else "m4a".
QString renderFormatFor(const QString& uri);
// The engine writes 16-bit PCM WAV for every format but "mp3", so only an MP3 is named ".mp3".
QString renderedExtension(const QString& format);

}  // namespace tq::studio
