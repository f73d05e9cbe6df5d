#pragma once
// The piano voice: notes sampled through the piano bank (General MIDI program 0 grand or 4
// electric piano, bank 0), or, until the bank is loaded and for notes it has no zone for, an
// additive three-partial piano. A sustain pedal, an A4 reference, and starts on the beat being
// scheduled when notes are played from inside a beat-schedule callback. The offline copy renders
// note lists.
//
// Control thread only (the Qt main thread): each note is a few graph nodes built here and handed
// to the audio thread by the graph's commands. The bank loads once on a worker thread; its result
// is taken by the next call. Voices that ended are swept on every call.

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/sf2_bank.h"
#include "audiograph/context.h"
#include "base/result.h"

namespace tq::audio {

inline constexpr int GM_ELECTRIC_PIANO = 4;
// A key at the default velocity peaks about 9 dB under full scale (the bank's piano presets carry
// 14 dB of attenuation): a few dB under the click, beside a backing; chords meet the bus limiter.
inline constexpr double kPianoSampledLevel = 2.8;
inline constexpr double kPianoSynthPeak = 1.0;
inline constexpr double kPianoRetriggerReleaseSec = 0.03;
inline constexpr double kPianoDefaultReleaseSec = 0.18;
inline constexpr double kPianoTeardownReleaseSec = 0.05;
// A key let go the moment it was struck (a trackpad's tap, a press and its release handled in one
// turn of the event loop) still sounds for this long before its release begins.
inline constexpr double kPianoShortestNoteSec = 0.1;

// A velocity above 1 is a MIDI velocity (rounded, at most 127); 1 or less is a fraction of 127
// (at least 0.05; 0 or none counts as 0.7).
int pianoVelocity(double velocity);
// A velocity that came from a MIDI message: 1..127 as it is, so velocity 1 stays soft.
int midiVelocity(int velocity);
// Seconds of the synthesised voice's fall to -80 dB at a key.
double pianoSynthDecaySec(int key);
// Attenuation of the synthesised voice above key 72, in dB.
double pianoSynthKeyAttenDb(int key);

class PianoVoice {
 public:
  struct Wiring {
    std::function<std::shared_ptr<audiograph::Context>()> context;    // made on first use
    std::function<std::shared_ptr<audiograph::AudioNode>()> output;   // the master bus input
    std::function<Result<std::shared_ptr<Sf2Bank>>(const std::string& url)> loadBank;  // blocking
    std::function<double()> scheduledBeatTime;  // the beat whose callbacks run, else 0
    bool loadInline = false;                    // tests: load on the calling thread
  };
  explicit PianoVoice(Wiring wiring);
  ~PianoVoice();

  void setup(const std::string& bankUrl = {});
  void setProgram(int program) { program_ = program; }
  int program() const { return program_; }
  void noteOn(int note, double velocity) { start(note, pianoVelocity(velocity), program_); }
  void midiNoteOn(int note, int velocity) { start(note, midiVelocity(velocity), program_); }
  // A note in its player's own program, whatever program another player left on the voice.
  void midiNoteOn(int note, int velocity, int program) { start(note, midiVelocity(velocity), program); }
  void noteOff(int note);
  void sustain(bool down);
  bool sustained() const { return sustain_; }
  void setTuning(double a4Hz);
  double tuning() const { return tuningHz_; }
  void teardown();
  void stopIfIdle();
  void cancelPending();

  bool bankLoaded();
  bool bankFailed() const { return bankFailed_; }
  std::shared_ptr<Sf2Bank> bank();
  int soundingNotes();  // notes with a voice not yet ended
  // The program of the note's voice still held, if one is.
  std::optional<int> programOf(int note) const;

  struct Voice {
    std::vector<std::shared_ptr<audiograph::ScheduledSourceNode>> sources;
    std::vector<std::shared_ptr<audiograph::AudioNode>> nodes;  // everything to disconnect at the end
    std::shared_ptr<audiograph::GainNode> gain;
    bool released = false;
    double startSec = 0;
    double releaseSec = 0;  // 0: the default
    double floor = 0.0001;  // the level it starts from and fades to
    int program = 0;
  };

 private:
  void start(int note, int velocity, int program);
  // `struckAgain`: the key sounds anew at once, so its old voice needs no shortest length.
  void release(int note, std::optional<double> releaseSec, bool struckAgain = false);
  double startTime(const audiograph::Context& ctx) const;
  void landBank();
  void sweep();
  Wiring wiring_;
  std::map<int, std::vector<Voice>> voices_;
  std::vector<Voice> releasing_;
  std::set<int> deferred_;
  bool sustain_ = false;
  int program_ = 0;
  double tuningHz_ = 440;
  std::string bankUrl_;
  std::shared_ptr<Sf2Bank> bank_;
  std::future<Result<std::shared_ptr<Sf2Bank>>> loading_;
  bool bankFailed_ = false;
};

// How a note's velocity reads: by the velocity rule (the note-list text), or as a MIDI velocity.
enum class VelocityScale { rule, midi };

// A note of a note list: MIDI note, velocity (1..127 or 0..1), start and duration in seconds.
struct PianoNote {
  int note = 60;
  double velocity = 0;
  double atSec = 0;
  double durSec = 0;
  VelocityScale scale = VelocityScale::rule;
};
// The note-list text [{n, v, t, d}, ...]; none when it is not a non-empty list.
std::optional<std::vector<PianoNote>> parsePianoNotes(const std::string& json);

// The notes on the offline voice: two channels for max(end, the last note's end) + 1.5 s, ready to
// render whole or streamed, with the voices it plays (held for the render's length). Without a bank
// the synthesised voice plays. Control thread or any worker.
struct PianoNotesRender {
  std::shared_ptr<audiograph::OfflineContext> context;
  std::vector<PianoVoice::Voice> voices;
};
PianoNotesRender pianoNotesContext(const std::vector<PianoNote>& notes, int program, double a4Hz, double endSec,
                                   double sampleRate, const std::shared_ptr<Sf2Bank>& bank);
audiograph::AudioBuffer renderPianoNotes(const std::vector<PianoNote>& notes, int program, double a4Hz, double endSec,
                                         double sampleRate, const std::shared_ptr<Sf2Bank>& bank);

}  // namespace tq::audio
