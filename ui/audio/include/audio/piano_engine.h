#pragma once
// The piano voice and the MIDI input of the program's engine (TarvelloAudio::instance()): the
// voice plays into the master bus and starts on the beat being scheduled; the MIDI input asks for
// the system's inputs on first use and rescans them every second for keyboards plugged in or out.
// `renderNotes` bounces a note list on the offline voice. Control thread only.

#include <optional>
#include <string>

#include "audio/midi_input.h"
#include "audio/piano_voice.h"

namespace tq::audio {

inline constexpr int kMidiRescanMs = 1000;
inline constexpr const char* kPianoBankName = "FluidR3-PianoEP.sf2";

// Where a SoundFont of the program lies: beside the program ("soundfont/<name>" next to it) when
// there, else its asset ("tarvello://app/assets/soundfont/<name>"). Resolved once per name.
std::string soundFontUrl(const std::string& name);

PianoVoice& enginePiano();
MidiInput& engineMidi();

struct NotesRender {
  std::string uri;  // a WAV among the engine's render files
  double durationSec = 0;
};
// The note list at A4 = 440 x 2^(cents / 1200); the bank is the piano voice's when it is loaded.
// None (after one warning) when the list is not a non-empty list or the render fails.
std::optional<NotesRender> renderNotes(const std::string& notesJson, int program, double totalSec, double cents);

}  // namespace tq::audio
