// A process that records a generated take and is then killed: it starts a take at the start path the
// take recorder would use, with the side file and its context, plays `seconds` of a 1 kHz tone
// through the recorder faster than real time, waits until every slice is on disk, says so on
// stdout, and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "foundation/app_files.h"
#include "recorder_rig.h"
#include "recording/pending.h"
#include "recording/take_files.h"
#include "signals.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::recording;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <root> <start ms> <seconds>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::int64_t startMs = std::atoll(argv[2]);
  const double seconds = std::atof(argv[3]);
  webview::PrivateFileSystem fs(root);
  foundation::AppFiles files(&fs);
  recording::testing::RecorderRig rig(root, diskIo(), seconds + 5);
  rig.clock.setNow(startMs);
  PendingRecordings pending(files, rig.clock);
  const QString startPath = startPathFor(startMs);
  const Json context{{"pieceId", "piece-1"}, {"sessionId", "session-1"}, {"bpm", 92},
                     {"withClick", true},     {"accompaniment", "click"},  {"takeKind", "single"}};
  if (!pending.begin(startPath, context)) return 3;
  if (!rig.start(startPath.toStdString())) return 4;
  rig.play(recording::testing::tones({1000}, static_cast<std::size_t>(seconds * 48000), 48000));
  std::cout << "RECORDED " << rig.recorder->partialChunkSizes().size() << std::endl;
  for (;;) ::pause();
}
