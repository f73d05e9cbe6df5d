/*
 * Feeds raw MIDI messages to the input code through a fake backend and checks the events it sends
 * and the sound it causes. `send` calls the handler that the input left in the rig's `open` map;
 * the work is then run at once on the same thread, so events and piano state can be checked right
 * after. Sound is measured by rendering an offline context up to a given time. The tests request
 * access before sending, since a port without a handler makes `open.at` throw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/midi_input.h"
#include "audio/piano_voice.h"
#include "rate.h"

using namespace tq::audio;
namespace ag = tq::audiograph;

namespace {


// Holds only pointers to the rig's port list and handler map. `MidiInput` owns the backend, so the
// tests use those two to unplug a port or deliver a message, and both must outlive it.
class FakeBackend final : public MidiBackend {
 public:
  std::vector<MidiPortInfo>* ports_;
  std::map<std::string, Message>* open_;
  FakeBackend(std::vector<MidiPortInfo>* ports, std::map<std::string, Message>* open) : ports_(ports), open_(open) {}
  bool available() const override { return true; }
  std::vector<MidiPortInfo> ports() override { return *ports_; }
  bool open(const std::string& id, Message m) override {
    (*open_)[id] = std::move(m);
    return true;
  }
  void close(const std::string& id) override { open_->erase(id); }
};

struct MidiRig {
  // The ports are out of order and two share maker and name, so the ids depend on sorting by port
  // and on a suffix for the duplicate.
  std::vector<MidiPortInfo> ports{{"24:0", "Maker", "Keys"}, {"20:0", "Maker", "Keys"}, {"28:0", "Other", "Pad"}};
  std::map<std::string, MidiBackend::Message> open;
  std::vector<std::pair<std::string, tq::Json>> events;
  std::shared_ptr<ag::OfflineContext> ctx = ag::OfflineContext::create(2, std::size_t(kRate * 4), kRate);
  PianoVoice piano{PianoVoice::Wiring{[this] { return std::static_pointer_cast<ag::Context>(ctx); },
                                      [this] { return ctx->destination(); }, {}, {}, true}};
  MidiInput midi{std::make_unique<FakeBackend>(&ports, &open), piano,
                 [this](const std::string& e, const tq::Json& p) { events.emplace_back(e, p); },
                 [](std::function<void()> task) { task(); }};
  void send(const std::string& port, std::vector<std::uint8_t> bytes) { open.at(port)(std::move(bytes)); }
  std::vector<tq::Json> notes() const {
    std::vector<tq::Json> out;
    for (const auto& [e, p] : events) {
      if (e == "onMidiNote") out.push_back(p);
    }
    return out;
  }
};

// Renders on from the current time to `toSec`, then takes the peak from `fromSec` to the end.
// `toSec` must not lie before the current time, because the difference becomes an unsigned frame
// count.
double peakAfter(ag::OfflineContext& ctx, double fromSec, double toSec) {
  ctx.renderFrames(std::size_t((toSec - ctx.currentTime()) * kRate));
  const auto& x = ctx.rendered().channels[0];
  double peak = 0;
  for (std::size_t i = std::size_t(fromSec * kRate); i < x.size(); ++i) peak = std::max(peak, double(std::abs(x[i])));
  return peak;
}

}  // namespace

TEST(MidiInput, InputsGetStableIdsInPortOrderAndTheListIsSent) {
  MidiRig r;
  EXPECT_EQ(r.midi.status(), "idle");
  EXPECT_EQ(r.midi.requestAccess(), "ready");
  const auto sources = r.midi.sources();
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].id, "wm:Maker|Keys");  // port 20:0
  EXPECT_EQ(sources[1].id, "wm:Maker|Keys#2");
  EXPECT_EQ(sources[2].id, "wm:Other|Pad");
  // With nothing selected, every input counts as connected.
  EXPECT_TRUE(sources[0].connected);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back().first, "onMidiSources");
  EXPECT_EQ(r.events.back().second["sources"].size(), 3u);

  r.midi.select("wm:Other|Pad");
  EXPECT_FALSE(r.midi.sources()[0].connected);
  EXPECT_TRUE(r.midi.sources()[2].connected);
  // An unknown id clears the selection, which brings all inputs back.
  r.midi.select("anything else");
  EXPECT_EQ(r.midi.selected(), "");
  EXPECT_TRUE(r.midi.sources()[0].connected);
}

TEST(MidiInput, NotesOfTheSelectedInputsPlayAndAreReported) {
  MidiRig r;
  r.midi.requestAccess();
  r.send("20:0", {0x91, 60, 100});  // any channel
  r.send("20:0", {0x91, 60, 0});    // velocity 0 is a note-off
  // Note 62 was never on, yet its note-off is still reported.
  r.send("20:0", {0x80, 62, 40});
  const auto notes = r.notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], (tq::Json{{"note", 60}, {"velocity", 100}, {"on", true}}));
  EXPECT_EQ(notes[1], (tq::Json{{"note", 60}, {"velocity", 0}, {"on", false}}));
  EXPECT_EQ(notes[2]["on"], false);

  r.midi.select("wm:Other|Pad");
  // The handler is still in the map, or `open.at` would throw, so deselecting a port drops its
  // messages without closing it.
  r.send("20:0", {0x90, 64, 100});  // not selected: ignored
  EXPECT_EQ(r.notes().size(), 3u);
}

TEST(MidiInput, VelocityOneIsSoftAndNeverFull) {
  MidiRig r;
  r.midi.requestAccess();
  r.send("20:0", {0x90, 60, 127});
  const double loud = peakAfter(*r.ctx, 0.0, 0.3);
  r.send("20:0", {0x80, 60, 0});
  // Ends the loud note and renders up to 1.0 s, so its tail can't leak into the second
  // measurement.
  r.piano.teardown();
  peakAfter(*r.ctx, 0.3, 1.0);
  r.send("20:0", {0x90, 60, 1});
  const double soft = peakAfter(*r.ctx, 1.0, 1.3);
  EXPECT_GT(loud, 0.01);
  // (1/127)^2 is about 0.00006, well under the bound of 0.001. Velocity 1 read as a full level of
  // 1.0 would be as loud as the first note.
  EXPECT_LT(soft, loud / 1000);  // (1/127)^2 of the peak, not the full level
  EXPECT_GT(soft, 0);
}

TEST(MidiInput, ThePedalFollowsTheLastInputAndAGoneInputReleasesItsNotes) {
  MidiRig r;
  r.midi.requestAccess();
  r.send("20:0", {0xB0, 64, 127});
  EXPECT_TRUE(r.piano.sustained());
  r.send("24:0", {0xB0, 64, 0});  // up on another keyboard puts the pedal up
  EXPECT_FALSE(r.piano.sustained());

  // Leaves the pad as the only input holding the pedal, so the release below can come only from
  // its removal.
  r.send("20:0", {0xB0, 64, 0});  // the first keyboard lets go of the pedal too
  r.send("28:0", {0xB0, 64, 100});
  r.send("28:0", {0x90, 67, 90});
  r.events.clear();
  r.ports.pop_back();  // the pad is unplugged
  // Removing the port from the list has no effect until `refresh()` compares it with the open
  // inputs.
  r.midi.refresh();
  EXPECT_FALSE(r.piano.sustained());
  const auto notes = r.notes();
  ASSERT_EQ(notes.size(), 1u);
  // The held note gets a note-off that no keyboard sent, and it is reported before the new source
  // list.
  EXPECT_EQ(notes[0], (tq::Json{{"note", 67}, {"velocity", 0}, {"on", false}}));
  EXPECT_EQ(r.events.back().first, "onMidiSources");
  EXPECT_EQ(r.midi.sources().size(), 2u);
  EXPECT_EQ(r.open.count("28:0"), 0u);
}
