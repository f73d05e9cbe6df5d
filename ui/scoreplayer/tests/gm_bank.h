#pragma once
// The General MIDI bank the build cuts, read once for the tests that play it; null when missing.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "audio/sf2_bank.h"
#include "scoreplayer/score_player.h"

namespace tq::scoreplayer::testing {

inline std::shared_ptr<audio::Sf2Bank> gmBank() {
  static std::shared_ptr<audio::Sf2Bank> bank = [] {
    const char* build = std::getenv("TQ_BUILD_DIR");
    const auto path = std::filesystem::path(build ? build : ".") / "bin" / "soundfont" / kScoreBankName;
    auto b = audio::Sf2Bank::fromFile(path.string());
    return b.ok() ? *b : nullptr;
  }();
  return bank;
}

}  // namespace tq::scoreplayer::testing
