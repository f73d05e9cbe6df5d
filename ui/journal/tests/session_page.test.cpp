/*
 * Checks the texts that describe a practice session. One test runs a table of event types and
 * labels through sessionEventText, and the other hands sessionPage JSON rows (sessions, songs,
 * takes, events, in that order) and reads the finished page back. Both are plain function calls on
 * data, so no database, clock or Qt application takes part.
 */
#include "journal/session_page.h"

#include <gtest/gtest.h>

namespace tq::journal {
namespace {

using tq::Json;

TEST(SessionPage, EventsReadByTheirType) {
  // A metronome label holds seconds and BPM around a bar: 300|132 reads 5 min and 132 BPM, 20|0
  // falls under a minute and drops its zero tempo, while 90s|120 is no plain number before the bar
  // and is shown unchanged. An unknown type shows its own name.
  struct Case {
    const char *type, *label, *text;
  } cases[] = {{"start", "", "Session started"},         {"end", "", "Session ended"},
               {"recording", "Take 3", "Recorded Take 3"}, {"score-added", "Etude", "Added score Etude"},
               {"score-opened", "Etude", "Opened score Etude"}, {"backing-added", "Band", "Added backing Band"},
               {"backing-opened", "Band", "Play Along Band"}, {"bpm", "96", "\u2669 96"},
               {"metronome", "90s|120", "Metronome 90s|120"}, {"metronome", "300|132", "Metronome 5 min \u00b7 132 BPM"},
               {"metronome", "20|0", "Metronome <1 min"},  {"phase", "polish", "Phase \u2192 polish"},
               {"pause", "", "Paused"},                    {"resume", "", "Resumed"},
               {"note", "Relax the wrist", "Relax the wrist"}, {"mystery", "", "mystery"}};
  for (const auto& c : cases) EXPECT_EQ(sessionEventText(c.type, c.label).toStdString(), c.text) << c.type;
}

TEST(SessionPage, ASessionOfADeletedSongKeepsTheRestAndZeroSecondsShowNoDuration) {
  EXPECT_TRUE(sessionPage({}, {}, {}, {}).is_null());
  const Json session{{"id", "s"}, {"pieceId", "gone"}, {"startedAt", 1'000'000}, {"durationSec", 0}, {"bpmReached", nullptr}};
  // Event times count from startedAt: 1'065'400 less 1'000'000 is 65.4 seconds and reads 1:05,
  // while the event 5 seconds before the start is held at 0:00.
  const Json page = sessionPage({session}, {{{"id", "other"}, {"title", "Other"}}},
                                {{{"id", "t1"}, {"takeName", "Take 1"}, {"durationSec", 75}}},
                                {{{"type", "start"}, {"at", 1'000'000 - 5000}}, {{"type", "bpm"}, {"at", 1'065'400}, {"label", "100"}}});
  EXPECT_TRUE(page["song"].is_null());
  EXPECT_EQ(page["duration"], "");
  EXPECT_TRUE(page["bpm"].is_null());
  EXPECT_EQ(page["events"][0]["time"], "0:00");  // never before the start
  EXPECT_EQ(page["events"][1]["time"], "1:05");
  EXPECT_EQ(page["takes"][0]["length"], "1:15");
  EXPECT_EQ(page["takes"][0]["action"], "tap:take-t1");
  // 125 seconds is two minutes and five, and this time the song row matches the session's pieceId.
  const Json known = sessionPage({{{"pieceId", "p"}, {"startedAt", 0}, {"durationSec", 125}, {"bpmReached", 88}}},
                                 {{{"id", "p"}, {"title", "Blackbird"}}}, {}, {});
  EXPECT_EQ(known["song"]["title"], "Blackbird");
  EXPECT_EQ(known["duration"], "2:05");
  EXPECT_EQ(known["bpm"], 88);
  // Metronome practice without a song sits on the catch-all piece, which the page names as no song.
  const Json free = sessionPage({{{"pieceId", "c"}, {"startedAt", 0}, {"durationSec", 300}}},
                                {{{"id", "c"}, {"title", "Practice"}}}, {}, {});
  EXPECT_TRUE(free["song"].is_null());
}

}  // namespace
}  // namespace tq::journal
