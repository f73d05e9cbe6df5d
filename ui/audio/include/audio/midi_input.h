#pragma once
// MIDI keyboards: the inputs of the system's MIDI layer (the ALSA sequencer through RtMidi) with
// stable identifiers "wm:<maker>|<name>" ("#2", "#3" ... for later inputs of the same text, in the
// order of their port ids), one input or all selected, notes played on the piano voice and
// reported as "onMidiNote", the sustain pedal (controller 64) held while any input holds it, and
// the list sent again as "onMidiSources" when ports come and go.
//
// Control thread only, except MidiBackend's message callback, which arrives on the backend's own
// thread and is handed to the control thread through the injected poster; nothing else crosses.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/js_json.h"

namespace tq::audio {

class PianoVoice;

struct MidiPortInfo {
  std::string portId;  // the system's address, stable while the port exists ("20:0")
  std::string maker;
  std::string name;
};

struct MidiSource {
  std::string id;
  std::string name;
  bool connected = false;
};

// The system's MIDI layer, or a fake in tests.
class MidiBackend {
 public:
  using Message = std::function<void(std::vector<std::uint8_t>)>;
  virtual ~MidiBackend() = default;
  virtual bool available() const = 0;
  virtual std::vector<MidiPortInfo> ports() = 0;
  // The message callback may run on any thread until close() returns.
  virtual bool open(const std::string& portId, Message onMessage) = 0;
  virtual void close(const std::string& portId) = 0;
};

// RtMidi on the ALSA sequencer; not available when the machine has no sequencer.
std::unique_ptr<MidiBackend> makeRtMidiBackend();

class MidiInput {
 public:
  using Post = std::function<void(std::function<void()>)>;  // runs the task on the control thread
  using Emit = std::function<void(const std::string& event, const Json& payload)>;
  MidiInput(std::unique_ptr<MidiBackend> backend, PianoVoice& piano, Emit report, Post post);
  ~MidiInput();

  // "idle" before the first request, then "ready" or "unsupported".
  std::string status() const { return status_; }
  std::string requestAccess();
  // Rescans the ports: inputs gone release their notes, new ones are opened; sends the list when
  // it changed or `always`.
  void refresh(bool always = false);
  std::vector<MidiSource> sources() const;
  Json sourcesJson() const;
  void select(const std::string& id);  // an id without "wm:" selects every input
  std::string selected() const { return selected_; }
  // One message of an input, on the control thread.
  void handle(const std::string& portId, const std::vector<std::uint8_t>& message);

 private:
  struct Input {
    MidiPortInfo port;
    std::string id;
    bool open = false;
    std::set<int> held;
  };
  bool isSelected(const Input& in) const;
  void releaseInput(Input& in);
  void setPedal(const std::string& portId, bool down);
  void emitSources();
  std::unique_ptr<MidiBackend> backend_;
  PianoVoice& piano_;
  Emit emit_;
  Post post_;
  std::string status_ = "idle";
  std::string selected_;
  std::vector<Input> inputs_;  // in port-id order
  std::set<std::string> pedalHolders_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::audio
