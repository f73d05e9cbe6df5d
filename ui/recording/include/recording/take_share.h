#pragma once
// Sharing several takes at once. This desktop has no share sheet: each file is read (rendered with
// its edits into the requested format first, or copied as it is when it already has it) and copied
// into the user's downloads folder under its staged name ("N.mp3", "N (2).mp3"). A file that cannot
// be read or rendered counts as missing; one that cannot be copied counts as failed, so a copy that
// did not happen is never reported as shared. Main thread; renders answer through callbacks.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "recording/take_list.h"

namespace tq::recording {

inline constexpr const char* kBulkExportFolder = "opfs://Caches/exports/bulk/";

struct ShareResult {
  bool shared = false;  // at least one file reached the downloads folder
  int staged = 0;       // files read
  int missing = 0;      // files that could not be read or rendered
  int failed = 0;       // files read but not copied
  QStringList written;  // the paths written
};

struct ShareWiring {
  using Answer = std::function<void(std::optional<QString> address)>;
  // Renders the item into `format` under `outPath`; answers the address of the result. None: items
  // that need converting are missing.
  std::function<void(const StageItem& item, int index, const QString& outPath, const QString& format, Answer)> render;
  std::function<Result<QByteArray>(const QString& address)> read;
  std::function<void(const QString& address)> release;  // a temporary address read
  // Copies the bytes into the downloads folder as `name`; the path written, or nothing.
  std::function<std::optional<QString>(const QString& name, const QByteArray& bytes)> deliver;
  // Runs the next item on a later turn, so that the progress can be drawn between files; none: at once.
  std::function<void(std::function<void()> next)> defer;
};

// Everything in order; `onProgress` (done, total) after each item; `done` once at the end (at once
// for no items).
void shareManyFiles(std::vector<StageItem> items, ShareWiring wiring, std::optional<QString> format,
                    std::function<void(int done, int total)> onProgress, std::function<void(ShareResult)> done);

}  // namespace tq::recording
