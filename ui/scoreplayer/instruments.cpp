/*
 * Turns a General MIDI program number into a name for display. gmName reads the table by position,
 * and instrumentName builds on its answer, letting the label of a matching curated entry take the
 * place of the General MIDI name. Both take a double and bring it into range before the lookup, so
 * a caller may pass a number it has not checked.
 */
#include "scoreplayer/instruments.h"

#include <algorithm>
#include <cmath>

namespace tq::scoreplayer {

// The position is the program number counted from 0, so entries cannot be reordered or dropped:
// index 24 is the nylon guitar and index 127 the gunshot.
const std::array<std::string_view, 128> GM_NAMES = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    "Choir Aahs", "Voice Oohs", "Synth Choir", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

std::string_view gmName(double program) {
  // NaN and infinity become program 0 here, because casting them to an integer below would be
  // undefined.
  const double p = std::isfinite(program) ? std::trunc(program) : 0;
  // After the fraction is cut, the clamp bounds the index: 24.9 gives 24, -3 gives 0 and 200 gives
  // 127.
  return GM_NAMES[static_cast<std::size_t>(std::clamp(p, 0.0, 127.0))];
}

std::string_view instrumentName(double program) {
  const std::string_view gm = gmName(program);
  // The match goes through the name, so an unrounded or out-of-range program finds the same entry
  // as its normalised number. The first match wins, and a curated program must lie in 0 to 127
  // because it indexes the table directly.
  for (const auto& c : CURATED_INSTRUMENTS)
    if (GM_NAMES[static_cast<std::size_t>(c.program)] == gm) return c.label;
  return gm;
}

}  // namespace tq::scoreplayer
