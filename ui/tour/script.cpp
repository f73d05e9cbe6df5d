/*
 * Builds the ordered list of beats that the guided tour plays, from app callbacks handed in as
 * ScriptDeps. Small builders fill in a TourBeat for each kind (prompt, lines, nav, free), and
 * getBeats strings them together, adding entry actions, preconditions and timing. Beats act on the
 * app mostly by calling optional callbacks or by posting intents to the home, studio and planner
 * stores, and they learn what the user did from callbacks or from signals in the tour store. Order
 * matters, because later beats rely on the screen, sheets and playback that earlier ones leave
 * behind.
 */
#include "tour/script.h"

#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/rules.h"

namespace tq::tour {

namespace {

using Deps = std::shared_ptr<const ScriptDeps>;

// A store given in the deps wins over the process-wide one. Signals and phase are read and written
// through this helper, so both stay on the same store.
TourStore& storeOf(const Deps& d) { return d->store ? *d->store : TourStore::instance(); }

// Reads the value at this moment, so a test built on it can turn false again. Use it for states
// that last, and for negated tests such as the one in the stop beat.
bool signalNow(const Deps& d, const char* name) {
  return isExactlyTrue(storeOf(d).state().signals_.value(QString::fromLatin1(name)));
}
// True now, or true at some moment during this beat.
bool signalSeen(const Deps& d, const char* name) {
  // The live value covers a signal that is already true; signalsSeen covers one that has gone back
  // to false before the test is asked, such as a tap or a short playback.
  return signalNow(d, name) || storeOf(d).state().signalsSeen.contains(QString::fromLatin1(name));
}
// Falls back to `absent` when the signal is missing, null or of a type that cannot become a
// double. Callers pass the value that means nothing has happened yet: speedPct defaults to 100,
// which fails `< 100`, and pitchSt to 0, which fails `!= 0`.
double signalNumber(const Deps& d, const char* name, double absent) {
  const QVariant v = storeOf(d).state().signals_.value(QString::fromLatin1(name));
  return v.isValid() && !v.isNull() && v.canConvert<double>() ? v.toDouble() : absent;
}
// An unset callback counts as false. This lets getBeats work with a nearly empty ScriptDeps, as
// beatIds does, and makes a precondition on a missing callback fail.
bool ask(const std::function<bool()>& f) { return f && f(); }

// Polls every POLL_MS until `until` holds, the tour stops running, or `maxMs` have passed.
QCoro::Task<> pollUntil(Deps d, std::function<bool()> until, double maxMs) {
  // Counts requested sleeps, not clock time, so slow sleeps stretch the wait. The condition is
  // tested before each sleep, so one that already holds returns without waiting. Success, timeout
  // and a stopped tour all return alike; a caller that cares must check again.
  for (double waited = 0; waited < maxMs; waited += POLL_MS) {
    if (until() || storeOf(d).state().phase != Phase::running) co_return;
    // `d` and `until` are taken by value, so the coroutine frame keeps them alive across this
    // suspension.
    co_await d->sleep(POLL_MS);
  }
}

TourLine line(const QString& eb, const QString& text, const QString& anchor = {}) {
  TourLine l;
  l.eb = eb;
  l.text = text;
  l.anchor = anchor;
  return l;
}
// Leaves the anchor empty; the hero flag sets it apart from what line() builds.
TourLine hero(const QString& text) {
  TourLine l;
  l.text = text;
  l.hero = true;
  return l;
}

// Of `after`, this fills just the duration. Beats that need more, such as drums with after.run or
// solo with after.startedAt, set it on the returned beat.
TourBeat prompt(const QString& id, const QString& anchor, const QString& cmd, BeatTest done, double afterMs) {
  TourBeat b;
  b.kind = BeatKind::prompt;
  b.id = id;
  b.anchor = {anchor};
  b.cmd = cmd;
  b.done = std::move(done);
  b.after.dur = afterMs;
  return b;
}
TourBeat lines(const QString& id, QList<TourLine> ls) {
  TourBeat b;
  b.kind = BeatKind::lines;
  b.id = id;
  b.lines = std::move(ls);
  return b;
}
// In each use below, awaitAnchor is an anchor that the following beat points at, for example
// dockJournal for to-home-2 and then journal. Change the two together.
TourBeat nav(const QString& id, const QString& route, const QString& awaitAnchor) {
  TourBeat b;
  b.kind = BeatKind::nav;
  b.id = id;
  b.route = route;
  b.awaitAnchor = awaitAnchor;
  b.seamless = true;
  return b;
}
// Starts from nav() and must clear seamless again, because nav() turns it on.
TourBeat veiled(const QString& id, const QString& route, const QString& awaitAnchor, double veilMs) {
  TourBeat b = nav(id, route, awaitAnchor);
  b.seamless = false;
  b.veilMs = veilMs;
  return b;
}
TourBeat freeBeat(const QString& id, double dur, std::function<void()> act = {}) {
  TourBeat b;
  b.kind = BeatKind::free;
  b.id = id;
  b.dur = dur;
  // Without an action `run` stays empty, so a beat such as sub-4 is just a timed pause.
  if (act)
    b.run = [act]() -> QCoro::Task<> {
      act();
      co_return;
    };
  return b;
}
// Wraps a plain function as the coroutine type that enter and after.run take. QCoro tasks start
// eagerly and this body never suspends, so act has already run when the caller gets the task back.
BeatAction now(std::function<void()> act) {
  return [act]() -> QCoro::Task<> {
    act();
    co_return;
  };
}
void homeIntent(const QVariantMap& fields) { intents().home->request(fields); }
void studioIntent(const QVariantMap& fields) { intents().studio->request(fields); }

}  // namespace

// The deps move into one shared const object and the lambdas hold copies of that pointer, so the
// beats can outlive this call. Callbacks are asked when a beat's lambda runs; hasPanels is the
// exception and is read once, here.
QList<TourBeat> getBeats(ScriptDeps input) {
  const Deps d = std::make_shared<const ScriptDeps>(std::move(input));
  const AfterTimes& A = AFTER();
  // These checks are made afresh on each call, so a feature or demo item that turns up after the
  // list is built still counts.
  const auto stems = [d] { return ask(d->stemsAvailable); };
  const auto demoScore = [d] { return ask(d->demoScorePresent); };
  const auto demoChart = [d] { return ask(d->demoChartPresent); };
  const auto demoSong = [d] { return ask(d->demoSongPresent); };
  const auto setSubdivision = [d](int n) {
    if (d->setSubdivision) d->setSubdivision(n);
  };
  QList<TourBeat> beats;

  TourBeat start = prompt("start", "dial", "Tap to start the click", [d] { return ask(d->metronomeRunning); }, A.oneBar);
  start.shape = QStringLiteral("circle");
  // Stops a click that is already running, because `done` asks only whether the metronome runs and
  // would otherwise hold without a tap.
  start.enter = now([d] {
    if (d->stopMetronome) d->stopMetronome();
    if (d->tempoTrainerOff) d->tempoTrainerOff();
    homeIntent({{QStringLiteral("drumsMode"), false}});
  });
  beats << start;

  TourBeat accents = prompt("accents", "beatDots", "Tap a dot to change accents", [d] { return signalSeen(d, "accentTapped"); },
                            A.accents);
  accents.liveAfter = true;
  beats << accents;

  TourBeat drums = prompt("drums", "drumsGlyph", "Turn the click into a drummer", [d] { return signalNow(d, "grooveOn"); },
                          A.drumsIntro);
  // Opens the panel that the groove beat points at; drums-close shuts it again.
  drums.after.run = now([] { homeIntent({{QStringLiteral("drumsPanel"), true}}); });
  beats << drums;

  TourBeat groove = prompt("groove", "drumsPanel", "Pick a groove", [d] { return signalSeen(d, "groovePicked"); }, A.oneBar);
  groove.liveAfter = true;
  beats << groove;

  TourBeat drumsClose = freeBeat("drums-close", ROOM_OFF_MS, [] { homeIntent({{QStringLiteral("drumsPanel"), false}}); });
  drumsClose.quiet = true;
  drumsClose.quietMs = 1400;
  beats << drumsClose;

  TourLine smart = line({}, "These are the Smart Features", "pillRow");
  smart.centered = true;
  smart.autoAdvanceMs = 2600;
  beats << lines("smart", {smart});

  TourLine ts = line("TIME SIGNATURE", "Set the meter. The click and drummer follow.", "pillTs");
  ts.actionSheet = QStringLiteral("timesig");
  beats << lines("ts", {ts});
  // Has no action and no duration of its own. The sheet is named by the actionSheet of the line
  // before, ts-window points into it, and ts-close asks for it to close.
  beats << freeBeat("ts-open", 0);
  beats << lines("ts-window", {line({}, QStringLiteral("Standard or custom meters. We’ve got you!"), "tsWindow")});
  beats << freeBeat("ts-close", tourTransitionMs(300), [] { homeIntent({{QStringLiteral("closeSheet"), true}}); });

  const bool panels = d->hasPanels;
  TourBeat panelsBeat = lines("panels", {line({}, "These tools stay open beside the metronome.", "pillRow")});
  // The beat stays in the list either way; a false precondition is what rules it out.
  panelsBeat.precondition = [panels] { return panels; };
  beats << panelsBeat;

  TourLine sub = line("SUBDIVISION", "Set the click to eighth notes, triplets and more.", "pillSub");
  // With panels the tools are already open beside the metronome, so a sheet is named only without
  // them.
  if (!panels) sub.actionSheet = QStringLiteral("subdivision");
  beats << lines("sub", {sub});

  beats << freeBeat("sub-open", 0, [d, setSubdivision] {
    // Puts the click in a known state: groove off, subdivision 1, swing 0. With the subdivision at
    // 1, the sub-8 test for 2 cannot hold before the user acts. The start is conditional so that a
    // running click is left alone.
    if (d->setGroove) d->setGroove(false);
    setSubdivision(1);
    if (d->setSwing) d->setSwing(0);
    if (!ask(d->metronomeRunning) && d->startMetronome) d->startMetronome();
  });
  beats << freeBeat("sub-4", A.oneBar);

  // Makes a test for one subdivision: subdivisionIs(3) holds while the callback returns 3. If the
  // callback is unset the test stays false.
  const auto subdivisionIs = [d](int n) { return [d, n] { return d->subdivision && d->subdivision() == n; }; };
  TourBeat sub8 = prompt("sub-8", "subEighths", "Try eighth notes", subdivisionIs(2), A.oneBar);
  sub8.keepScene = true;
  beats << sub8;
  TourBeat sub3 = prompt("sub-3", "subTriplets", "Switch to triplets", subdivisionIs(3), A.oneBar);
  sub3.keepScene = true;
  beats << sub3;

  TourBeat subClose = freeBeat("sub-close", ROOM_OFF_MS);
  subClose.quiet = true;
  subClose.quietMs = 900;
  // The captures live in the closure stored on the beat, not in the coroutine frame, so the beat
  // must outlive this coroutine, which suspends while polling. The same goes for the other
  // awaiting lambdas below.
  subClose.run = [d, setSubdivision]() -> QCoro::Task<> {
    homeIntent({{QStringLiteral("closeSheet"), true}});
    std::function<bool()> stopped = [d] { return !ask(d->metronomeRunning); };
    // Waits up to 3 seconds for the click to stop, so that the reset to 1 is not heard as a change
    // of rhythm. After a timeout the code carries on, and the reset still happens if this beat is
    // current.
    co_await pollUntil(d, stopped, 3000);
    // Only while this beat is still the one on screen: a skip or a later beat owns the transport.
    if (storeOf(d).state().phase == Phase::running && storeOf(d).atBeat({QStringLiteral("sub-close")})) setSubdivision(1);
  };
  beats << subClose;

  beats << lines("pills", {line("Your tempo trainer.", "Increases or decreases the BPM automatically.", "pillAccel"),
                           line("TIMER", "Stops the metronome after a set duration.", "pillTimer")});

  TourBeat homeQuiet = freeBeat("home-quiet", ROOM_OFF_MS);
  homeQuiet.quiet = true;
  homeQuiet.quietMs = 1500;
  beats << homeQuiet;

  beats << prompt("play-dock", "dockPlay", "Professional audio editor", [d] { return signalNow(d, "paMounted"); }, A.tiny);

  TourBeat import = prompt("import", "paAddBacking", "Load any audio or video file", [d] { return signalNow(d, "paLoaded"); },
                           A.brief);
  import.enter = now([] {
    // Brings the editor back to neutral. The speed and pitch prompts test for below 100 and for
    // not 0, so settings left from earlier use would complete them without the user.
    studioIntent({{QStringLiteral("unloadBacking"), true},
                  {QStringLiteral("soloStem"), QVariant::fromValue(nullptr)},
                  {QStringLiteral("speedPct"), 100},
                  {QStringLiteral("pitchSt"), 0},
                  {QStringLiteral("rewind"), true}});
  });
  beats << import;

  beats << prompt("play1", "paPlay", "Hit play to start", [d] { return signalSeen(d, "studioPlaying"); }, A.play3s);
  // A speed of 80 completes this; 100 or 110 does not.
  beats << prompt("speed", "paSpeedRow", "Slow the song down", [d] { return signalNumber(d, "speedPct", 100) < 100; },
                  A.hold2s);
  // A change in either direction completes this, so -1 counts as well as 1.
  beats << prompt("pitch", "paPitchUp", "Raise the key one semitone", [d] { return signalNumber(d, "pitchSt", 0) != 0; },
                  A.hold2s);
  // Needs the current value, since a song that played during the beat would still count as seen.
  // It also holds at once if the song has already ended.
  TourBeat stop = prompt("stop", "paPlay", "Stop the song", [d] { return !signalNow(d, "studioPlaying"); }, A.brief);
  stop.quiet = true;
  beats << stop;

  TourBeat stemsBeat = prompt("stems", "paStems", "Split the song into stems", [d] { return signalNow(d, "stemsSheet"); },
                              A.brief);
  stemsBeat.precondition = stems;
  stemsBeat.enter = now([] {
    QVariantMap gains;
    // All four stems get the same entry and the solo is cleared, so play2 starts from an even mix
    // and the solo beat from no soloed stem.
    for (const char* stem : {"drums", "bass", "other", "vocals"})
      gains.insert(QString::fromLatin1(stem), QVariantMap{{QStringLiteral("v"), 1.0}, {QStringLiteral("m"), false}});
    studioIntent({{QStringLiteral("soloStem"), QVariant::fromValue(nullptr)}, {QStringLiteral("stemGains"), gains}});
  });
  beats << stemsBeat;

  TourBeat play2 = prompt("play2", "mixPlay", "Play the separated tracks", [d] { return signalSeen(d, "studioPlaying"); },
                          tourTransitionMs(400));
  play2.precondition = stems;
  play2.enter = now([] { studioIntent({{QStringLiteral("rewind"), true}}); });
  beats << play2;

  TourLine four = line({}, "The song is split into four separate tracks.", "mixLanes");
  four.autoAdvanceMs = 2200;
  TourBeat fourTracks = lines("fourtracks", {four});
  fourTracks.precondition = stems;
  beats << fourTracks;

  TourBeat solo = prompt("solo", "mixSoloDrums", "Hear the drums on their own", [d] { return signalSeen(d, "soloDrums"); },
                         A.solo3s);
  solo.precondition = stems;
  solo.enter = now([d] {
    // Clears the start time of an earlier run, which startedAt below would otherwise report for
    // this one.
    storeOf(d).setSignal(QStringLiteral("soloStartedAt"), QVariant::fromValue(nullptr));
    // Restarts a song that has ended or been stopped, because a solo on a silent song gives the
    // user nothing to hear.
    if (!signalNow(d, "studioPlaying")) studioIntent({{QStringLiteral("rewind"), true}, {QStringLiteral("play"), true}});
  });
  solo.after.startedAt = [d]() -> std::optional<double> {
    const QVariant at = storeOf(d).state().signals_.value(QStringLiteral("soloStartedAt"));
    if (!at.isValid() || at.isNull()) return std::nullopt;
    return at.toDouble();
  };
  solo.quiet = true;
  solo.quietMs = 1400;
  beats << solo;

  beats << veiled("to-home-1", "Home", "dockScores", tourTransitionMs(700));
  beats << prompt("scores", "dockScores", "Open scores and chord charts", [d] { return signalNow(d, "scoresMounted"); }, A.brief);
  beats << prompt("addscore", "scAdd", "Add a score or a chart", [d] { return signalNow(d, "gpOpen"); }, A.brief);

  TourBeat play3 = prompt("play3", "gpPlay", "Hit play to hear the score", [d] { return signalSeen(d, "gpPlaying"); },
                          A.score3bars);
  play3.precondition = demoScore;
  play3.enter = [d]() -> QCoro::Task<> { co_await d->sleep(450); };
  beats << play3;

  TourBeat formats = lines("formats", {hero("Tarvello can open and play any Guitar Pro or MusicXML file.\n"
                                            "PDF and images are also supported.")});
  formats.quiet = true;
  beats << formats;

  TourBeat toChart = veiled("to-chart", "Score", "chartPlay", tourTransitionMs(650));
  toChart.params = {{QStringLiteral("scoreId"), QString::fromLatin1(DEMO_SCORE_CHART_ID)}};
  // to-chart, play4 and arranger share this precondition, because the last two depend on the chart
  // screen that the first one opens.
  toChart.precondition = demoChart;
  beats << toChart;

  TourBeat play4 = prompt("play4", "chartPlay", "The band plays your chart!", [d] { return signalSeen(d, "chartPlaying"); },
                          tourTransitionMs(400));
  play4.precondition = demoChart;
  beats << play4;

  TourBeat arranger = lines("arranger", {hero("Tarvello can open and play iReal charts.\n"
                                              "You can also edit and create your own.")});
  arranger.precondition = demoChart;
  arranger.enter = [d]() -> QCoro::Task<> {
    std::function<bool()> fourBars = [d] { return signalNow(d, "chartFourBars"); };
    // Holds the text back until the chart has signalled four bars, or for about 30 seconds at
    // most, so a chart that is stopped early cannot block the tour.
    co_await pollUntil(d, fourBars, 30000);
  };
  arranger.quiet = true;
  arranger.quietMs = 1600;
  beats << arranger;

  beats << nav("to-home-2", "Home", "dockJournal");
  TourBeat journal = prompt("journal", "dockJournal", "Track every practice session", [d] { return signalNow(d, "journalMounted"); },
                            tourTransitionMs(400));
  journal.enter = [d]() -> QCoro::Task<> {
    // Awaited, so the seeding finishes before this enter does. demoSong is a live check, so the
    // later to-song beat can see what changed here.
    if (d->seedBlackbird) co_await d->seedBlackbird();
  };
  beats << journal;
  beats << prompt("plan", "jPlanRow", "Build tonight's practice plan", [d] { return signalNow(d, "builderOpen"); },
                  tourTransitionMs(400));
  beats << lines("addblock", {line("BLOCKS", "One block for each thing you want to practice tonight.", "plAddBlock")});
  // The duration includes MOCK_BLOCKS_DELAY_MS, so the delay of the insert is allowed for before
  // moreblocks points at the blocks.
  beats << freeBeat("blocks-in", MOCK_BLOCKS_DELAY_MS + A.save15,
                    [] { intents().planner->request({{QStringLiteral("insertMockBlocks"), true}}); });
  beats << lines("moreblocks", {line("BLOCKS", "Add as many blocks as you want.", "plBlocks")});
  beats << lines("plantotal", {line("MINUTES", "This is the total time of your session", "plTotal")});

  TourBeat startSession = prompt("startsession", "plStart", "Let's jam!", [d] { return signalNow(d, "sessionRunning"); },
                                 tourTransitionMs(400));
  startSession.enter = [d]() -> QCoro::Task<> {
    // A missing blockCount reads as 0 and keeps the wait going, for up to 3 seconds; one block is
    // enough to end it.
    std::function<bool()> blocks = [d] { return signalNumber(d, "blockCount", 0) > 0; };
    co_await pollUntil(d, blocks, 3000);
  };
  beats << startSession;

  beats << nav("to-home-3", "Home", "banner");
  beats << lines("bannerlines", {line("PRACTICING", "Your session runs up here.", "banner"),
                                 line({}, "Every action you take is registered and logged in the journal.", "banner")});
  // Reads the current value, as the stop beat does: the session was running when this part began,
  // so having been seen says nothing about its end.
  TourBeat end = prompt("end", "bannerClose", "End the session", [d] { return !signalNow(d, "sessionRunning"); },
                        tourTransitionMs(400));
  end.quiet = true;
  beats << end;

  beats << nav("to-journal", "Journal", "jSongRow");
  beats << lines("jtour", {line("YOUR SONGS", "Add the songs you're practicing to the journal.", "jSongRow")});
  // Uses the app's own scroll callback when there is one and the tour's registered scroller
  // otherwise.
  beats << freeBeat("journal-top", tourTransitionMs(250), [d] {
    if (d->scrollJournalToTop)
      d->scrollJournalToTop();
    else
      scrollToTop();
  });

  TourBeat toSong = nav("to-song", "PieceDetail", "spBpmChart");
  toSong.params = {{QStringLiteral("pieceId"), QString::fromLatin1(DEMO_PIECE_BLACKBIRD_ID)},
                   {QStringLiteral("title"), QString::fromLatin1(DEMO_BLACKBIRD_NAME)}};
  toSong.precondition = demoSong;
  beats << toSong;
  TourBeat stour = lines("stour", {hero("Customize every song page with notes, scores and audio files."),
                                   line("BPM PROGRESS", "The journal shows your progress over time.", "spBpmChart")});
  // Matches to-song's precondition, since the second line points at spBpmChart on the page which
  // that beat opens.
  stour.precondition = demoSong;
  stour.quiet = true;
  beats << stour;

  beats << nav("to-tools", "Home", "homeTuner");
  TourLine tuner = line("TUNER", "Tune your instrument here.", "homeTuner");
  tuner.arrowColor = QString::fromLatin1(CALLOUT_ARROW_COLOR);
  beats << lines("tools-tuner", {tuner});
  TourBeat play = prompt("tools-play", "homeKeyboard", "Play it!", [d] { return signalSeen(d, "pianoPlayed"); }, 2000);
  play.liveAfter = true;
  // Clears a true left by earlier playing, which the live half of signalSeen would accept at once.
  play.enter = now([d] { storeOf(d).setSignal(QStringLiteral("pianoPlayed"), false); });
  beats << play;
  beats << lines("tools-record", {line("RECORD", "Record your performances.", "homeRecord")});
  beats << lines("tools-takes", {line("TAKES", "All your recordings, in one place.", "dockTakes")});
  return beats;
}

// Lists the beat ids in tour order, built once on first use. Nearly empty deps are enough because
// getBeats adds the same beats whatever it is given: preconditions are stored on a beat and do not
// drop it from the list.
const QStringList& beatIds() {
  static const QStringList ids = [] {
    ScriptDeps none;
    none.hasPanels = true;
    QStringList out;
    for (const TourBeat& b : getBeats(none)) out << b.id;
    return out;
  }();
  return ids;
}

}  // namespace tq::tour
