/*
 * Drives the piano screen's model without a window, through computer keys, touch notes and MIDI
 * notes. A recording voice writes down each on and off, so the tests can check what sounds and in
 * which order. Lit keys, the history and the note readout are read back from the model itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kit/overlays.h"
#include "piano/piano_screen.h"

using namespace tq::piano;

namespace {

struct Rig {
  PianoScreenModel model;
  std::vector<std::string> calls;
  Rig() {
    model.setVoice({[this](int n) { calls.push_back("on " + std::to_string(n)); },
                    [this](int n) { calls.push_back("off " + std::to_string(n)); }});
  }
};

QVariantList notes(std::initializer_list<int> n) {
  QVariantList out;
  for (int v : n) out.push_back(v);
  return out;
}

}  // namespace

TEST(PianoScreen, TheSustainKeepsReleasedKeysSoundingUntilSpaceLifts) {
  Rig r;
  r.model.keyDown("space");
  r.model.keyDown("a");
  r.model.keyDown("k");
  r.model.keyUp("a");
  r.model.keyUp("k");
  // Both keys are up by now, but space is still down, so no off has been sent.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on 60", "on 72"}));
  r.model.keyUp("space");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on 60", "on 72", "off 60", "off 72"}));
  // The readout keeps the last note played after it has stopped: 72 is C5.
  EXPECT_EQ(r.model.lastNoteName(), "C5");
}

TEST(PianoScreen, OctaveKeysMoveTheBaseAndAKeyReleasesTheNoteItStarted) {
  Rig r;
  for (int i = 0; i < 3; ++i) r.model.keyDown("x");
  EXPECT_EQ(r.model.baseNote(), 84);  // 60 → 72 → 84, then refused
  r.model.keyDown("a");
  r.model.keyDown("z");
  // The base is 72 by now, yet 84 must be released. Working the note out again from the base would
  // leave 84 sounding.
  r.model.keyUp("a");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on 84", "off 84"}));
  EXPECT_EQ(r.model.baseNote(), 72);
  EXPECT_FALSE(r.model.keyDown("q"));
  r.model.keyDown("a");
  r.model.keyDown("a");  // already held by the keyboard: not started twice
  // On 84, off 84 and on 72; the repeated press adds nothing.
  EXPECT_EQ(r.calls.size(), 3u);
}

TEST(PianoScreen, TouchChordsAndMidiNotesMakeTheHistory) {
  Rig r;
  r.model.setTouchNotes(notes({60, 64, 67}));
  // Each call gives the full set of touched notes, so an empty one ends the chord and 62 starts a
  // new one.
  r.model.setTouchNotes({});
  r.model.setTouchNotes(notes({62}));
  const QVariantList h = r.model.history();
  ASSERT_EQ(h.size(), 2);
  EXPECT_EQ(h[0].toList().size(), 3);
  EXPECT_EQ(h[1].toList().size(), 1);
  EXPECT_EQ(r.model.lastNote(), 62);
  // Seven semitones below A4 at 440 Hz gives 293.66, shown with one decimal.
  EXPECT_EQ(r.model.lastNoteHz(), "293.7 Hz");

  // A MIDI note lights and joins the chord but is not sounded again (the engine plays it).
  const auto before = r.calls.size();
  r.model.midiNote(65, 90, true);
  EXPECT_EQ(r.calls.size(), before);
  EXPECT_TRUE(r.model.isLit(65));
  // 62 is still touched, so 65 joins it instead of starting a third chord.
  EXPECT_EQ(r.model.history().back().toList().size(), 2);
  r.model.midiNote(65, 0, false);
  EXPECT_FALSE(r.model.isLit(65));

  r.model.clearHistory();
  EXPECT_TRUE(r.model.history().isEmpty());
  EXPECT_EQ(PianoScreenModel().lastNoteName(), "\u2014");
}

TEST(PianoScreen, LeavingReleasesTheKeyboardAndTheSustain) {
  Rig r;
  r.model.keyDown("space");
  r.model.keyDown("d");
  r.model.keyUp("d");
  r.model.keyDown("f");
  r.model.leave();
  // 64 was let go but sustained and 65 was still down; leaving stops both.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on 64", "on 65", "off 64", "off 65"}));
  EXPECT_FALSE(r.model.sustain());
}

TEST(PianoScreen, ADialogThatClaimsTheKeyboardSilencesTheComputerKeys) {
  Rig r;
  r.model.keyDown("space");
  r.model.keyDown("a");
  r.model.keyUp("a");  // sustained
  r.model.keyDown("d");
  auto& overlays = tq::kit::Overlays::instance();
  const int claim = overlays.claimKeyboard();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on 60", "on 64", "off 60", "off 64"})) << "held and sustained notes stop";
  EXPECT_FALSE(r.model.sustain());
  EXPECT_FALSE(r.model.keyDown("s"));
  // The octave key is refused as well, which is why the base is still 60 below.
  EXPECT_FALSE(r.model.keyDown("x"));
  EXPECT_EQ(r.model.baseNote(), 60);
  // Overlays is one shared instance, so a claim left open would carry over into later tests.
  overlays.releaseKeyboard(claim);
  EXPECT_TRUE(r.model.keyDown("s"));
  EXPECT_EQ(r.calls.back(), "on 62");
}
