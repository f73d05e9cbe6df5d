#pragma once
// Names that people typed, titles and imported file names, made fit to name a file on disk: every
// export, download and saved copy goes through here, so a right-to-left override or a NUL in a name
// can never make a file look like another, and a long title never makes a write fail.

#include <QString>

namespace tq::foundation {

// Room a file name may take on the file systems we write to, in UTF-8 bytes.
inline constexpr int kMaxFileNameBytes = 255;
// Kept free for what a folder adds to keep names apart (" (12)") and the partial file's ".part".
inline constexpr int kFileNameReserveBytes = 16;

// The name with control and formatting characters (NUL, line breaks, bidi overrides and isolates,
// zero-width marks) removed, each run of "/", "\" and ":" made "-", and the blanks at its ends
// trimmed; empty when nothing is left, or when only dots are.
QString fileStemFrom(const QString& name);

// stem "." ext (stem alone when ext is empty), the stem shortened at a character boundary so that the
// whole takes at most kMaxFileNameBytes - kFileNameReserveBytes bytes.
QString fileNameWithin(const QString& stem, const QString& ext);

}  // namespace tq::foundation
