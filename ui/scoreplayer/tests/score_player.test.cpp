/*
 * Turns small scores into sound and measures the samples against values worked out from tempo,
 * pitch and gain, with no stored audio to compare to. A score is built by makeScore or read from a
 * fixture, prepared against the General MIDI bank, and rendered; onsets, levels, pitch and
 * brightness are then read off the result. The helpers drive ScoreProcessor directly, while the
 * last tests go through ScorePlayer in an audio graph and through the WAV writer. Windows are
 * given in seconds of output, and a render must be long enough to hold the window measured in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <numbers>
#include <optional>

#include "audio/sf2_bank.h"
#include "notation/read.h"
#include "gm_bank.h"
#include "scoreplayer/score_player.h"
#include "scoreplayer/score_render.h"
#include "test_support/temp_dir.h"

namespace tq::scoreplayer {
namespace {

using notation::kTicksPerQuarter;
constexpr double kRate = kRenderSampleRate;

using testing::gmBank;

// Filled by position in the tests, so the order of the fields matters: {1, 0, kTicksPerQuarter,
// 64, false, -1, 8} is key 64 for a quarter at the start of the second bar, not dead, no program
// change, volume 8. Bars count from 0.
struct NoteSpec {
  int bar = 0;
  int startTicks = 0;
  int durationTicks = kTicksPerQuarter;
  int pitch = 60;
  bool dead = false;
  int program = -1;  // an instrument change on the beat when >= 0
  int volume = -1;   // a volume change (0..16) on the beat when >= 0
};
struct TrackSpec {
  int program = 0;
  bool percussion = false;
  // Tests with two pitched tracks give each its own pair, such as 0 and 1, then 2 and 3.
  int channel = 0, secondary = 1;
  std::vector<NoteSpec> notes;
};

// A score in 4/4 with one staff a track; `tempoChanges` are (bar, bpm) marks at bar starts.
notation::Score makeScore(double bpm, int bars, const std::vector<TrackSpec>& tracks,
                          const std::vector<std::pair<int, double>>& tempoChanges = {}) {
  notation::Score s;
  s.tempo = bpm;
  s.masterBars.resize(static_cast<std::size_t>(bars));
  // The mark sits at tick 0 of its bar. The index is not checked, so the bar must be below `bars`.
  for (auto [bar, t] : tempoChanges) s.masterBars[static_cast<std::size_t>(bar)].tempos.push_back({0, t});
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    notation::Track t;
    t.index = static_cast<int>(i);
    t.name = "Track " + std::to_string(i + 1);
    t.percussion = tracks[i].percussion;
    t.playback.program = tracks[i].program;
    t.playback.primaryChannel = tracks[i].channel;
    t.playback.secondaryChannel = tracks[i].secondary;
    notation::Staff staff;
    staff.percussion = tracks[i].percussion;
    staff.bars.resize(static_cast<std::size_t>(bars));
    // Every bar gets its one voice, including bars without notes, so the note loop below can use
    // voice 0 without asking.
    for (auto& b : staff.bars) b.voices.resize(1);
    // Each spec becomes a beat of its own, appended in the order given. Nothing sorts them or
    // joins two at the same tick into a chord.
    for (const NoteSpec& n : tracks[i].notes) {
      notation::Beat beat;
      beat.startTicks = n.startTicks;
      beat.durationTicks = n.durationTicks;
      notation::Note note;
      note.pitch = n.pitch;
      note.dead = n.dead;
      beat.notes.push_back(note);
      // Program 0 is a real instrument and volume 0 a real level, which is why -1 and not 0 means
      // no change.
      if (n.program >= 0) beat.automations.push_back({notation::Automation::Kind::instrument, static_cast<double>(n.program)});
      if (n.volume >= 0) beat.automations.push_back({notation::Automation::Kind::volume, static_cast<double>(n.volume)});
      staff.bars[static_cast<std::size_t>(n.bar)].voices[0].beats.push_back(beat);
    }
    t.staves.push_back(std::move(staff));
    s.tracks.push_back(std::move(t));
  }
  notation::finishMasterBars(s);
  return s;
}

// Quarter notes of one pitch, one on every beat, each an eighth long (so each onset stands clear).
std::vector<NoteSpec> beatNotes(int bars, int pitch) {
  // The notes come out bar by bar, four to a bar, so index 4 is the first beat of the second bar.
  std::vector<NoteSpec> out;
  for (int b = 0; b < bars; ++b)
    for (int q = 0; q < 4; ++q) out.push_back({b, q * kTicksPerQuarter, kTicksPerQuarter / 2, pitch});
  return out;
}

struct Rendered {
  std::vector<float> left, right;
  // The mean of both sides: 0.4 and 0.2 give 0.3, and a sound in the centre keeps its level.
  std::vector<float> mono() const {
    std::vector<float> m(left.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (left[i] + right[i]);
    return m;
  }
};

// The defaults play the whole score from its start at normal speed with the processor's own mix.
// fromTick and the loop's ends are in ticks, not seconds.
struct PlaySetup {
  std::vector<TrackMix> mixes;
  double speed = 1;
  double fromTick = 0;
  std::optional<std::pair<double, double>> loop;
};

// `seconds` is output time, so at speed 2 a render of 4.5 s covers 9 s of score. The sequence goes
// in first, then mix, speed, position and loop, and play() comes last so that the first frame
// already has all of them.
Rendered render(const ScoreProgram& p, double seconds, const PlaySetup& setup = {}) {
  ScoreProcessor proc(kRate);
  // swapSequence is handed copies, so the const program stays as it was and a test can render it
  // many times.
  auto seq = p.sequence;
  auto presets = p.presets;
  proc.swapSequence(seq, presets);
  for (int i = 0; i < static_cast<int>(setup.mixes.size()); ++i)
    proc.setTrack(i, setup.mixes[static_cast<std::size_t>(i)].mute, setup.mixes[static_cast<std::size_t>(i)].solo,
                  setup.mixes[static_cast<std::size_t>(i)].gain);
  proc.setSpeed(setup.speed);
  if (setup.fromTick > 0) proc.seek(setup.fromTick);
  if (setup.loop) proc.setLoop(true, setup.loop->first, setup.loop->second);
  proc.play();
  Rendered r;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  r.left.resize(frames);
  r.right.resize(frames);
  // Odd block sizes: events must land on their frame whatever the blocks.
  for (std::size_t at = 0; at < frames;) {
    // The block grows as the render advances: 128 frames, then 129, then 130, up to 427 before it
    // wraps. The last block is cut to what remains.
    const int n = static_cast<int>(std::min<std::size_t>(frames - at, 128 + (at / 128) % 300));
    proc.render(r.left.data() + at, r.right.data() + at, n);
    at += static_cast<std::size_t>(n);
  }
  return r;
}

ScoreProgram prepare(const notation::Score& s) {
  // Dereferences the bank, so it may be called only where ScorePlayerTest has made sure there is
  // one.
  return prepareScore(std::make_shared<const notation::Score>(s), *gmBank());
}

// Onsets: where the signal first rises past a fraction of the loudest peak after 30 ms of quiet.
std::vector<double> onsets(const std::vector<float>& x, double fraction = 0.05) {
  // The threshold follows the loudest sample, so one fraction serves loud and soft renders alike.
  // A signal of zeros has a threshold of 0 and gives one onset at time 0; an empty one gives none.
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::abs(v));
  std::vector<double> out;
  const float threshold = peak * static_cast<float>(fraction);
  const auto quiet = static_cast<std::size_t>(0.03 * kRate);
  // Starts as if the quiet had already passed, so a note on the very first sample counts.
  std::size_t sinceLoud = quiet;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) >= threshold) {
      if (sinceLoud >= quiet) out.push_back(static_cast<double>(i) / kRate);
      // Each loud sample restarts the count. A sounding wave dips below the threshold around its
      // zero crossings, but for far less than 30 ms, so one note is not counted again and again.
      sinceLoud = 0;
    } else {
      ++sinceLoud;
    }
  }
  return out;
}

double rms(const std::vector<float>& x, double fromSec, double toSec) {
  // The end is clamped to the signal and the start is not. An empty window gives 0.
  const auto a = static_cast<std::size_t>(fromSec * kRate), b = std::min(x.size(), static_cast<std::size_t>(toSec * kRate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(x[i]) * x[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// The fundamental by autocorrelation over lags of 40..2000 Hz, refined by a parabola.
double pitchHz(const std::vector<float>& x, double fromSec, double lenSec = 0.1) {
  // Each lag compares the window with a copy shifted by up to a fortieth of a second, so the
  // signal must run about 25 ms past the window's end.
  const auto a = static_cast<std::size_t>(fromSec * kRate);
  const auto n = static_cast<std::size_t>(lenSec * kRate);
  const int minLag = static_cast<int>(kRate / 2000), maxLag = static_cast<int>(kRate / 40);
  std::vector<double> r(static_cast<std::size_t>(maxLag + 2), 0);
  // Goes one lag beyond the range at both ends, so that the peak test and the parabola have a
  // neighbour on each side.
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double s = 0, e0 = 0, e1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double u = x[a + i], v = x[a + i + static_cast<std::size_t>(lag)];
      s += u * v;
      e0 += u * u;
      e1 += v * v;
    }
    // Dividing by the energy of both windows keeps a decaying note from favouring short lags. The
    // tiny term avoids a division by zero in silence.
    r[static_cast<std::size_t>(lag)] = s / std::sqrt(e0 * e1 + 1e-20);
  }
  // The first lag whose correlation comes within 10 % of the best, so an octave below never wins.
  double best = 0;
  for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[static_cast<std::size_t>(lag)]);
  // Stays at the shortest lag if no peak qualifies. A signal of period 100 also matches itself at
  // lag 200, and taking the first good peak picks 100.
  int pick = minLag;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double v = r[static_cast<std::size_t>(lag)];
    if (v >= 0.9 * best && v >= r[static_cast<std::size_t>(lag - 1)] && v >= r[static_cast<std::size_t>(lag + 1)]) {
      pick = lag;
      break;
    }
  }
  const double y0 = r[static_cast<std::size_t>(pick - 1)], y1 = r[static_cast<std::size_t>(pick)], y2 = r[static_cast<std::size_t>(pick + 1)];
  // The peak of the parabola through three points, in fractions of a lag. Heights 0.90, 1.00 and
  // 0.96 shift it by about 0.21, so lag 100 becomes 100.21. Three equal heights give no finite
  // shift, and the whole lag is used.
  const double shift = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2);
  return kRate / (pick + (std::isfinite(shift) ? shift : 0));
}

// A semitone is 100 cents, so the tolerance of 5 in the tests is a twentieth of one.
double cents(double hz, double ref) { return 1200 * std::log2(hz / ref); }
// Equal temperament from A4, key 69, at 440 Hz: key 57 is 220 Hz and key 33 is 55 Hz.
double keyHz(int key) { return 440 * std::pow(2.0, (key - 69) / 12.0); }

// Magnitude of one frequency over a window (Goertzel).
double toneLevel(const std::vector<float>& x, double fromSec, double lenSec, double hz) {
  // The division by the window's length at the end makes windows of different lengths comparable;
  // a steady sine comes out near half its amplitude. The window must lie wholly inside the signal,
  // as no index is checked.
  const auto a = static_cast<std::size_t>(fromSec * kRate), n = static_cast<std::size_t>(lenSec * kRate);
  const double w = 2 * std::numbers::pi * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = x[a + i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(n);
}

// The spectral centroid (Hz) of a window, by a plain DFT up to 8 kHz.
double centroidHz(const std::vector<float>& x, double fromSec, double lenSec = 0.1) {
  // The mean frequency weighted by level, so a brighter timbre gives a higher number: equal levels
  // at 500 and 1500 Hz alone give 1000. Silence gives 0.
  double num = 0, den = 0;
  for (double hz = 50; hz < 8000; hz += 25) {
    const double m = toneLevel(x, fromSec, lenSec, hz);
    num += hz * m;
    den += m;
  }
  return den > 0 ? num / den : 0;
}

class ScorePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gmBank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
  }
};

TEST_F(ScorePlayerTest, TheBankHoldsEveryGeneralMidiProgramAndTheKitWithTheDeadNoteKey) {
  auto& bank = *gmBank();
  for (int p = 0; p < 128; ++p) EXPECT_FALSE(bank.zones(p, 0).empty()) << "program " << p;
  // By convention SoundFont files keep their drum kits in bank 128, so the dead note's key is
  // looked up among the percussion.
  EXPECT_FALSE(bank.pickAll(0, notation::DEAD_TICK_KEY, 110, 128).empty());
  EXPECT_FALSE(bank.pickAll(0, 38, 100, 128).empty());
}

TEST_F(ScorePlayerTest, NotesSoundAtTheirPitchOnTheTempoMap) {
  // Bar 1 at 120 bpm, bar 2 at 90: onsets every 0.5 s, then every 2/3 s.
  const auto s = makeScore(120, 2, {{25, false, 0, 1, beatNotes(2, 57)}}, {{1, 90}});
  const auto p = prepare(s);
  const auto out = render(p, 5.0).mono();
  const auto found = onsets(out);
  ASSERT_EQ(found.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // Bar 1 takes four beats of 0.5 s, so bar 2 starts at 2.0 s, and its second note, i = 5, falls
    // at 2.667 s.
    const double expected = i < 4 ? 0.5 * i : 2.0 + (i - 4) * 60.0 / 90;
    EXPECT_NEAR(found[static_cast<std::size_t>(i)], expected, 0.002) << "onset " << i;
  }
  EXPECT_NEAR(cents(pitchHz(out, 0.05), keyHz(57)), 0, 5);
  // Measured again at the slower tempo, which must stretch time and leave the pitch alone.
  EXPECT_NEAR(cents(pitchHz(out, 2.05), keyHz(57)), 0, 5);
}

TEST_F(ScorePlayerTest, TuxGuitarsGuitarAndBassPlayTheirPitchesOnTheBeat) {
  std::ifstream in(std::string(SCOREPLAYER_FIXTURES) + "/guitar-bass.gp5", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto score = notation::readScore(bytes);
  ASSERT_TRUE(score.ok()) << score.reason();
  ASSERT_EQ(score->tracks.size(), 2u);
  const auto p = prepare(*score);
  const auto both = onsets(render(p, 4.2).mono());
  ASSERT_GE(both.size(), 8u);
  // Onsets are taken relative to the first, which cancels the time the samples themselves need to
  // rise.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(both[i] - both[0], 0.5 * static_cast<double>(i), 0.002) << i;
  PlaySetup guitar, bass;
  // Only the soloed track is flagged. The other is left unmuted, so the solo by itself has to
  // silence it.
  guitar.mixes = {{false, true, 1}, {false, false, 1}};
  bass.mixes = {{false, false, 1}, {false, true, 1}};
  EXPECT_NEAR(cents(pitchHz(render(p, 0.3, guitar).mono(), 0.05), keyHz(69)), 0, 5);
  const auto low = render(p, 0.5, bass).mono();
  // Key 33 is 55 Hz, about 18 ms a cycle. The longer window holds eight cycles where 0.1 s would
  // hold five.
  EXPECT_NEAR(cents(pitchHz(low, 0.05, 0.15), keyHz(33)), 0, 5);
  // What stands at A4 with the bass soloed is its own eighth harmonic, far below the guitar's note.
  EXPECT_LT(toneLevel(low, 0.05, 0.15, keyHz(69)), 0.25 * toneLevel(render(p, 0.5, guitar).mono(), 0.05, 0.15, keyHz(69)));
}

// Guitar Pro 5's bend of a whole tone over the note's first half, held: the held half sounds two
// semitones up, whatever bend range the synth starts with.
TEST_F(ScorePlayerTest, ABentNoteSoundsAtTheBendsPitch) {
  std::ifstream in(std::string(SCOREPLAYER_FIXTURES) + "/basic-bend.gp5", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto score = notation::readScore(bytes);
  ASSERT_TRUE(score.ok()) << score.reason();
  const auto p = prepare(*score);
  // The ticks go through the sequence's own tempo map, so the window stays on the held part
  // whatever the file's tempo. The extra 0.1 s rendered below covers the lags pitchHz reads past
  // the window.
  const double from = p.sequence->secondsAt(560), to = p.sequence->secondsAt(900);
  const auto out = render(p, to + 0.1).mono();
  EXPECT_NEAR(cents(pitchHz(out, from, to - from), keyHz(68)), 0, 10);
}

TEST_F(ScorePlayerTest, SpeedScalesTheSpacingOfOnsets) {
  const auto p = prepare(makeScore(120, 1, {{25, false, 0, 1, beatNotes(1, 60)}}));
  for (double speed : {0.5, 2.0}) {
    PlaySetup setup;
    setup.speed = speed;
    const auto found = onsets(render(p, 4.5, setup).mono());
    ASSERT_EQ(found.size(), 4u) << speed;
    // At 120 bpm the beats are 0.5 s apart, so 1 s at speed 0.5 and 0.25 s at speed 2. At the slow
    // speed the last onset is near 3 s, well inside the 4.5 s rendered.
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_NEAR(found[i] - found[i - 1], 0.5 / speed, 0.002) << speed;
  }
}

TEST_F(ScorePlayerTest, MuteSoloAndVolumeReachTheirTrackAlone) {
  // A guitar on B4 and a bass on A2 (no harmonic of the bass near the guitar's pitch).
  const auto p = prepare(makeScore(120, 1, {{25, false, 0, 1, beatNotes(1, 71)}, {33, false, 2, 3, beatNotes(1, 45)}}));
  // Key 71 is about 494 Hz. The harmonics of the bass at 110 Hz fall on 440 and 550, both more
  // than 50 Hz away.
  const double guitarHz = keyHz(71), bassHz = keyHz(45);
  struct Case {
    const char* name;
    std::vector<TrackMix> mixes;
    bool guitar, bass;
  };
  // With the bass both muted and soloed nothing sounds: mute wins over solo on its own track, and
  // the solo still silences the guitar.
  const std::vector<Case> cases = {
      {"both", {}, true, true},
      {"bass soloed", {{false, false, 1}, {false, true, 1}}, false, true},
      {"guitar muted", {{true, false, 1}, {false, false, 1}}, false, true},
      {"bass muted while soloed", {{false, false, 1}, {true, true, 1}}, false, false},
      {"guitar at no volume", {{false, false, 0}, {false, false, 1}}, false, true},
  };
  const auto both = render(p, 0.4).mono();
  const double guitarRef = toneLevel(both, 0.05, 0.1, guitarHz), bassRef = toneLevel(both, 0.05, 0.1, bassHz);
  // The cases compare against these levels, so a reference of nearly nothing would make their
  // results meaningless.
  ASSERT_GT(guitarRef, 1e-4);
  ASSERT_GT(bassRef, 1e-4);
  for (const Case& c : cases) {
    PlaySetup setup;
    setup.mixes = c.mixes;
    const auto out = render(p, 0.4, setup).mono();
    EXPECT_EQ(toneLevel(out, 0.05, 0.1, guitarHz) > 0.3 * guitarRef, c.guitar) << c.name;
    EXPECT_EQ(toneLevel(out, 0.05, 0.1, bassHz) > 0.3 * bassRef, c.bass) << c.name;
  }
  PlaySetup half;
  // The bass is muted in both renders, which leaves the guitar's gain as the only difference. Half
  // the gain is 20 log10(0.5) = -6.02 dB.
  half.mixes = {{false, false, 0.5}, {true, false, 1}};
  EXPECT_NEAR(20 * std::log10(rms(render(p, 0.4, half).mono(), 0.02, 0.2) /
                              rms(render(p, 0.4, PlaySetup{{{false, false, 1}, {true, false, 1}}}).mono(), 0.02, 0.2)),
              -6.02, 0.2);
}

TEST_F(ScorePlayerTest, AProgramChangeChangesTheTimbreAndTheInstrumentCommandRewritesThem) {
  // Bar 1 a nylon guitar, bar 2 changes to a trumpet on its first beat.
  auto notes = beatNotes(2, 60);
  // Index 4 is the first beat of bar 2.
  notes[4].program = 56;
  const auto s = makeScore(120, 2, {{24, false, 0, 1, notes}});
  const auto p = prepare(s);
  const auto out = render(p, 4.5).mono();
  // Past the pluck, where the guitar has settled and the trumpet speaks.
  const double guitar = centroidHz(out, 0.12), trumpet = centroidHz(out, 2.12);
  EXPECT_GT(trumpet, 1.3 * guitar) << guitar << " " << trumpet;
  EXPECT_NEAR(cents(pitchHz(out, 2.05), keyHz(60)), 0, 5);

  // The instrument command gives the whole track the new program, its changes included.
  const auto all = prepare(withProgram(s, 0, 56));
  const auto both = render(all, 4.5).mono();
  EXPECT_NEAR(centroidHz(both, 0.12), trumpet, 0.1 * trumpet);
  EXPECT_NEAR(centroidHz(both, 2.12), trumpet, 0.1 * trumpet);
}

TEST_F(ScorePlayerTest, VolumeControllerFollowsTheGeneralMidiCurve) {
  // Full volume (16, controller 127) then half (8, controller 64): 40 log10(64 / 127) = -11.9 dB.
  std::vector<NoteSpec> notes = {{0, 0, kTicksPerQuarter, 64}, {1, 0, kTicksPerQuarter, 64, false, -1, 8}};
  const auto p = prepare(makeScore(120, 2, {{73, false, 0, 1, notes}}));
  const auto out = render(p, 2.6).mono();
  EXPECT_NEAR(20 * std::log10(rms(out, 2.05, 2.3) / rms(out, 0.05, 0.3)), -11.9, 0.5);
}

TEST_F(ScorePlayerTest, DrumsAndDeadNotesSoundOnTheirChannelsPastFifteen) {
  // A guitar on channels 14 and 15, so its dead-note channels are 16 and 17, and a drum track.
  std::vector<NoteSpec> guitar = {{0, 0, kTicksPerQuarter, 52, true}, {0, 2 * kTicksPerQuarter, kTicksPerQuarter, 52}};
  std::vector<NoteSpec> drums = {{0, kTicksPerQuarter, kTicksPerQuarter, 38}};
  const auto s = makeScore(120, 1, {{25, false, 14, 15, guitar}, {0, true, 9, 9, drums}});
  const auto p = prepare(s);
  // Track 0's dead notes are expected on channels 16 and 18, both above the sixteen channels of a
  // MIDI port, so they share none with the drums on 9.
  ASSERT_EQ(p.deadNoteChannels.at(0), (std::vector<int>{16, 18}));
  const auto out = render(p, 2.0).mono();
  // One window for each event at 120 bpm: the dead note at 0 s, the quiet after it, the drum on
  // beat two at 0.5 s, and the plain note on beat three at 1.0 s.
  const double dead = rms(out, 0.0, 0.06), after = rms(out, 0.15, 0.45), snare = rms(out, 0.5, 0.6),
               plain = rms(out, 1.0, 1.06);
  EXPECT_GT(dead, 1e-3);
  EXPECT_LT(after, 0.1 * dead) << "a dead note is cut short";
  EXPECT_GT(snare, 1e-3);
  EXPECT_GT(plain, dead) << "a dead note is quieter than a plain one";
  // Muting the track silences its dead notes too.
  PlaySetup muted;
  muted.mixes = {{true, false, 1}, {false, false, 1}};
  EXPECT_LT(rms(render(p, 0.2, muted).mono(), 0.0, 0.06), 1e-5);
}

TEST_F(ScorePlayerTest, SeekingAndLoopingStartFromTheirBar) {
  const auto p = prepare(makeScore(120, 3, {{25, false, 0, 1, beatNotes(3, 60)}}));
  const double bar = 4.0 * kTicksPerQuarter;
  // The sample's delay before it crosses the threshold. Taken from a plain start, it is added to
  // the expected times below.
  const double lead = onsets(render(p, 0.3).mono()).at(0);  // the sample's own rise
  PlaySetup fromBar2;
  fromBar2.fromTick = bar;
  const auto seeked = onsets(render(p, 4.5, fromBar2).mono());
  // Three bars less the one skipped leave two bars of four notes.
  ASSERT_EQ(seeked.size(), 8u);
  EXPECT_NEAR(seeked[0], lead, 0.002);
  PlaySetup loop;
  loop.loop = std::make_pair(bar, 2 * bar);
  loop.fromTick = bar;
  const auto looped = onsets(render(p, 6.2, loop).mono());
  // The loop is one bar of 2 s. In 6.2 s it runs three times, for twelve notes, and the thirteenth
  // starts the fourth pass at 6.0 s. Index 4 is the first note after the first jump back.
  ASSERT_EQ(looped.size(), 13u);
  EXPECT_NEAR(looped[4], 2.0 + lead, 0.002);
  EXPECT_NEAR(looped[12], 6.0 + lead, 0.002);
}

TEST_F(ScorePlayerTest, ThePlayerPlaysThroughTheGraphAndFadesItsMasterVolume) {
  auto ctx = audiograph::OfflineContext::create(2, static_cast<audiograph::FrameCount>(3 * kRate), kRate);
  ScorePlayer player({[&] { return std::static_pointer_cast<audiograph::Context>(ctx); }, [&] { return ctx->destination(); }});
  player.load(prepare(makeScore(120, 1, {{25, false, 0, 1, beatNotes(1, 60)}})));
  player.play();
  ctx->renderFrames(static_cast<audiograph::FrameCount>(0.6 * kRate));
  EXPECT_TRUE(player.isPlaying());
  // At 120 bpm two quarters pass each second, so 0.6 s is 1.2 quarters. The tolerance is a
  // hundredth of a quarter, 5 ms.
  EXPECT_NEAR(player.renderedTick(), 0.6 * 2 * kTicksPerQuarter, 0.01 * kTicksPerQuarter);
  player.fadeMasterVolume(0, 100);
  // No frame has been rendered since the fade was asked for, so the volume has not moved yet.
  // Fifty milliseconds into the 100 it is halfway.
  EXPECT_NEAR(player.masterVolume(), 1, 0.01);
  ctx->renderFrames(static_cast<audiograph::FrameCount>(0.05 * kRate));
  EXPECT_NEAR(player.masterVolume(), 0.5, 0.05);
  ctx->renderFrames(static_cast<audiograph::FrameCount>(1.5 * kRate));
  EXPECT_EQ(player.masterVolume(), 0);
  // In all 2.15 s are rendered and the bar lasts 2 s, so the score has run out, and that counts as
  // one ending.
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.endings(), 1u);
  const auto& out = ctx->rendered();
  const auto found = onsets(out.channels[0]);
  // The fade starts at 0.6 s, after the beats at 0 and 0.5 s. The later beats may be inaudible, so
  // only two onsets are required.
  ASSERT_GE(found.size(), 2u);
  EXPECT_NEAR(found[1] - found[0], 0.5, 0.002);
  EXPECT_LT(rms(out.channels[0], 0.8, 1.0), 1e-5) << "faded out";
}

TEST_F(ScorePlayerTest, RendersAWavAtCdRateAndRefusesWhatIsTooLongOrSilent) {
  test_support::TempDir dir;
  const auto p = prepare(makeScore(120, 2, {{25, false, 0, 1, beatNotes(2, 60)}}));
  const auto path = dir.path() / "score.wav";
  double last = 0;
  auto r = renderScoreWav(*p.sequence, p.presets, {}, path, [&](double f) { last = f; });
  ASSERT_TRUE(r.ok()) << r.reason();
  EXPECT_EQ(r->frames, renderFrames(*p.sequence));
  EXPECT_NEAR(r->durationSec(), 4 + kRenderTailSec, 0.001);
  EXPECT_EQ(last, 1);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> head(44);
  in.read(head.data(), 44);
  // Copies the bytes out, since a header offset need not be aligned for the integer type. WAV
  // fields are little-endian, so the comparison relies on a little-endian machine.
  auto u32 = [&](int at) { std::uint32_t v; std::memcpy(&v, head.data() + at, 4); return v; };
  auto u16 = [&](int at) { std::uint16_t v; std::memcpy(&v, head.data() + at, 2); return v; };
  EXPECT_EQ(std::string(head.data(), 4), "RIFF");
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u16(34), 16);
  // A frame is 4 bytes, two channels of 16 bits each. The data size leaves out the 44 bytes of
  // header, which the file size below adds.
  EXPECT_EQ(u32(40), r->frames * 4);
  EXPECT_EQ(std::filesystem::file_size(path), 44 + r->frames * 4);

  // 700 bars at 60 bpm last 2,800 s: refused before anything is written.
  const auto longScore = prepare(makeScore(60, 700, {{25, false, 0, 1, {{0, 0, kTicksPerQuarter, 60}}}}));
  const auto longPath = dir.path() / "long.wav";
  auto tooLong = renderScoreWav(*longScore.sequence, longScore.presets, {}, longPath);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.reason(), "too-long");
  EXPECT_FALSE(std::filesystem::exists(longPath));
  // The same limit holds on any length given.
  auto shortLimit = renderScoreWav(*p.sequence, p.presets, {}, longPath, {}, nullptr, 5.0);
  EXPECT_EQ(shortLimit.reason(), "too-long");

  // Two bars without a note have a length but nothing to sound. The reason differs from the one
  // for length, and no file may be left behind.
  const auto silent = prepare(makeScore(120, 2, {{25, false, 0, 1, {}}}));
  auto empty = renderScoreWav(*silent.sequence, silent.presets, {}, dir.path() / "empty.wav");
  EXPECT_EQ(empty.reason(), "empty");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty.wav"));
}

}  // namespace
}  // namespace tq::scoreplayer
