// The system's MIDI layer: RtMidi on the ALSA sequencer. RtMidi offers no port-change event on
// ALSA, so the caller rescans (MidiInput::refresh) on a timer.
#include <rtmidi/RtMidi.h>

#include <map>
#include <mutex>

#include "audio/midi_input.h"

namespace tq::audio {
namespace {

// "Client:Port 20:0" → {"20:0", "Client", "Port"}.
MidiPortInfo splitPortName(const std::string& full) {
  MidiPortInfo p;
  // The last space is used because client and port names can contain spaces themselves: "Midi
  // Through:Midi Through Port-0 14:0" gives the id "14:0". Without a space the full text serves as
  // both id and label.
  const auto space = full.find_last_of(' ');
  const std::string label = space == std::string::npos ? full : full.substr(0, space);
  p.portId = space == std::string::npos ? full : full.substr(space + 1);
  const auto colon = label.find(':');
  p.maker = colon == std::string::npos ? std::string() : label.substr(0, colon);
  p.name = colon == std::string::npos ? label : label.substr(colon + 1);
  return p;
}

// Lists and opens ports through RtMidi. One long-lived scanner_ is used for listing, while each
// opened port has an RtMidiIn of its own in open_, keyed by port id. RtMidi errors are caught here
// and show up as an empty or shorter list, or as false.
class RtMidiBackend final : public MidiBackend {
 public:
  RtMidiBackend() {
    try {
      scanner_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tarvello");
    } catch (const RtMidiError&) {
      scanner_.reset();  // no sequencer on this machine
    }
  }
  bool available() const override { return scanner_ != nullptr; }

  std::vector<MidiPortInfo> ports() override {
    std::vector<MidiPortInfo> out;
    if (!scanner_) return out;
    try {
      const unsigned n = scanner_->getPortCount();
      for (unsigned i = 0; i < n; ++i) {
        MidiPortInfo p = splitPortName(scanner_->getPortName(i));
        if (p.maker != "Tarvello") out.push_back(p);  // not our own ports
      }
    } catch (const RtMidiError&) {
    }
    return out;
  }

  bool open(const std::string& portId, Message onMessage) override {
    if (!scanner_) return false;
    try {
      auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Tarvello");
      const unsigned n = in->getPortCount();
      for (unsigned i = 0; i < n; ++i) {
        // Ports are matched by id, since an index may mean another port after devices come or go.
        if (splitPortName(in->getPortName(i)).portId != portId) continue;
        auto holder = std::make_unique<Port>();
        holder->onMessage = std::move(onMessage);
        // Set before the port is opened, so the first messages already find it. RtMidi keeps the
        // raw holder pointer; moving the unique_ptr into the map leaves that address unchanged.
        in->setCallback(&RtMidiBackend::received, holder.get());
        // Drops system exclusive, timing and active sensing messages.
        in->ignoreTypes(true, true, true);
        in->openPort(i, "Tarvello input");
        holder->in = std::move(in);
        open_[portId] = std::move(holder);
        return true;
      }
    } catch (const RtMidiError&) {
    }
    return false;
  }

  void close(const std::string& portId) override {
    auto it = open_.find(portId);
    if (it == open_.end()) return;
    try {
      // Must come before the erase: the input thread uses the Port through a raw pointer and has
      // to be finished before it is destroyed.
      it->second->in->closePort();  // RtMidi joins its thread here
    } catch (const RtMidiError&) {
    }
    open_.erase(it);
  }

 private:
  struct Port {
    std::unique_ptr<RtMidiIn> in;
    Message onMessage;
  };
  // Runs on RtMidi's input thread, so onMessage must be able to cope with being called there.
  static void received(double, std::vector<unsigned char>* message, void* user) {
    if (message && user) static_cast<Port*>(user)->onMessage(*message);
  }
  std::unique_ptr<RtMidiIn> scanner_;
  std::map<std::string, std::unique_ptr<Port>> open_;
};

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend() { return std::make_unique<RtMidiBackend>(); }

}  // namespace tq::audio
