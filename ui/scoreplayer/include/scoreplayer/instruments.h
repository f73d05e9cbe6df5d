#pragma once
// The General MIDI instrument names and the instruments the picker offers. Pure; any thread.

#include <array>
#include <string_view>

namespace tq::scoreplayer {

struct CuratedInstrument {
  std::string_view label;
  int program;
};

inline constexpr std::array<CuratedInstrument, 17> CURATED_INSTRUMENTS = {{
    {"Acoustic Guitar (steel)", 25},
    {"Classical Guitar (nylon)", 24},
    {"Electric Guitar (clean)", 27},
    {"Electric Guitar (distortion)", 30},
    {"Grand Piano", 0},
    {"Electric Piano", 4},
    {"Clavinet", 7},
    {"Xylophone", 13},
    {"Organ", 16},
    {"Electric Bass", 33},
    {"Upright Bass", 32},
    {"Strings", 48},
    {"Trumpet", 56},
    {"Trombone", 57},
    {"Alto Sax", 65},
    {"Tenor Sax", 66},
    {"Flute", 73},
}};

extern const std::array<std::string_view, 128> GM_NAMES;

// The name of a program: truncated to an integer and clamped to 0..127.
std::string_view gmName(double program);
// What the view calls a program: the picker's label where it offers the program (so a pick shows as
// picked: "Upright Bass", not "Acoustic Bass"), else its General MIDI name.
std::string_view instrumentName(double program);

}  // namespace tq::scoreplayer
