#pragma once
// A notation score exported as audio: the score's own render mixed with the takes recorded over it
// and a count-in, aligned as the takes are aligned on screen, rendered offline by the engine's
// arrangement render (no band notes: the score and the takes are its tracks, the count-in its
// clicks). Planning is pure; the render answers on the control thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/renders.h"

namespace tq::scoreprint {

struct SheetTake {
  std::string uri;
  double gain = 0;          // in the takes mix; 0 or less is not heard
  double takeStartSec = 0;  // file position of the take's musical zero
  double originSec = 0;     // where its start measure lies in the music
  double durationSec = 0;
};

struct SheetAudioRequest {
  std::string baseUri;  // the score's own render
  double baseDurationSec = 0;
  double baseGain = 1;  // the score's own entry in the takes mix
  std::string name;
  std::string format = "mp3";
  bool withTakes = true;
  std::vector<SheetTake> takes;
  double countInBars = 0, beatsPerBar = 4, bpm = 120, beatQ = 1;
};

enum class SheetAudioError { none, noBanks, noAudio, renderFailed };
// "no-banks", "no-audio", "render-failed"; "" for none.
std::string sheetAudioErrorCode(SheetAudioError e);

struct SheetAudioPlan {
  SheetAudioError error = SheetAudioError::none;
  audio::ArrangementRenderRequest render;
  int takeCount = 0;
  double countInSec = 0;  // the count-in's length, before the score's first beat
  double preRollSec = 0;  // where the score's first beat falls in the file
};
SheetAudioPlan planSheetAudio(const SheetAudioRequest& request, bool banksFound);

struct SheetAudioResult {
  SheetAudioError error = SheetAudioError::none;
  std::string uri;  // among the engine's render files: copy it out, then it may go
  double durationSec = 0;
  int takeCount = 0;
};

struct SheetAudioDeps {
  std::function<bool()> banksFound;  // the band's two SoundFonts can be had
  std::function<void(const audio::ArrangementRenderRequest&, audio::RenderDone)> render;
};
// The program's engine and banks.
SheetAudioDeps engineSheetAudio();
void exportSheetAudio(const SheetAudioRequest& request, const SheetAudioDeps& deps,
                      std::function<void(SheetAudioResult)> done);

}  // namespace tq::scoreprint
