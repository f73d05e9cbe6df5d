/*
 * Keeps a list of MIDI inputs in step with the ports the backend reports and turns their messages
 * into piano notes and events. A rescan matches ports by port id, carries over open state and held
 * notes, releases what has gone and opens what is new. Messages travel through the post function
 * to handle(), which looks the port up again because the list may have been rebuilt meanwhile.
 * Selection is a filter: a deselected input stays open, but its messages are dropped.
 */
#include "audio/midi_input.h"

#include <algorithm>

#include "audio/piano_voice.h"

namespace tq::audio {
namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  // A blank string leaves here, since substr() throws when its start is npos.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

MidiInput::MidiInput(std::unique_ptr<MidiBackend> backend, PianoVoice& piano, Emit report, Post post)
    : backend_(std::move(backend)), piano_(piano), emit_(std::move(report)), post_(std::move(post)) {}

// Queued message tasks hold a weak reference to this flag, so one that runs later finds it false
// or gone and does not touch the destroyed object.
MidiInput::~MidiInput() {
  *alive_ = false;
  for (Input& in : inputs_) {
    if (in.open) backend_->close(in.port.portId);
  }
}

std::string MidiInput::requestAccess() {
  if (status_ == "ready") return status_;
  if (!backend_ || !backend_->available()) {
    status_ = "unsupported";
    return status_;
  }
  // Set before refresh(), which returns at once in any other state.
  status_ = "ready";
  refresh(true);
  return status_;
}

void MidiInput::refresh(bool always) {
  if (status_ != "ready") return;
  auto ports = backend_->ports();
  // The order decides which of two equal devices gets the plain id, so it must not depend on the
  // backend's listing order.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.portId < b.portId; });
  std::vector<Input> next;
  std::map<std::string, int> seen;
  bool changed = false;
  for (const MidiPortInfo& p : ports) {
    Input in;
    in.port = p;
    const std::string base = "wm:" + trimmed(p.maker) + "|" + trimmed(p.name);
    // Two ports "A|B" become "wm:A|B" and "wm:A|B#2".
    const int n = ++seen[base];
    in.id = n == 1 ? base : base + "#" + std::to_string(n);
    const auto old = std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& i) { return i.port.portId == p.portId; });
    if (old != inputs_.end()) {
      in.open = old->open;
      in.held = std::move(old->held);
      if (old->id != in.id) changed = true;
      // The emptied id makes the loop below skip this entry instead of releasing and closing it.
      old->port.portId.clear();  // taken over
    } else {
      changed = true;
    }
    next.push_back(std::move(in));
  }
  for (Input& gone : inputs_) {
    if (gone.port.portId.empty()) continue;
    changed = true;
    releaseInput(gone);
    if (gone.open) backend_->close(gone.port.portId);
  }
  inputs_ = std::move(next);
  for (Input& in : inputs_) {
    if (in.open) continue;
    const std::string portId = in.port.portId;
    std::weak_ptr<bool> alive = alive_;
    // A failed open leaves the flag false, so the next refresh() tries again.
    in.open = backend_->open(portId, [this, alive, portId, post = post_](std::vector<std::uint8_t> message) {
      post([this, alive, portId, message = std::move(message)] {
        if (auto a = alive.lock(); a && *a) handle(portId, message);
      });
    });
  }
  if (changed || always) emitSources();
}

bool MidiInput::isSelected(const Input& in) const { return selected_.empty() || selected_ == in.id; }

std::vector<MidiSource> MidiInput::sources() const {
  std::vector<MidiSource> out;
  for (const Input& in : inputs_) {
    out.push_back({in.id, in.port.name.empty() ? "MIDI input" : in.port.name, isSelected(in) && in.open});
  }
  return out;
}

Json MidiInput::sourcesJson() const {
  Json list = Json::array();
  for (const MidiSource& s : sources()) list.push_back({{"id", s.id}, {"name", s.name}, {"connected", s.connected}});
  return list;
}

void MidiInput::emitSources() {
  if (emit_) emit_("onMidiSources", Json{{"sources", sourcesJson()}});
}

void MidiInput::select(const std::string& id) {
  selected_ = id.rfind("wm:", 0) == 0 ? id : std::string();
  for (Input& in : inputs_) {
    // handle() drops messages from a deselected input, so its key releases would not arrive and
    // held notes would hang.
    if (!isSelected(in)) releaseInput(in);
  }
  emitSources();
}

void MidiInput::releaseInput(Input& in) {
  for (int note : in.held) {
    piano_.noteOff(note);
    if (emit_) emit_("onMidiNote", Json{{"note", note}, {"velocity", 0}, {"on", false}});
  }
  in.held.clear();
  // The pedal lifts here if this input held it and no other input still does.
  if (pedalHolders_.erase(in.port.portId) && pedalHolders_.empty()) piano_.sustain(false);
}

void MidiInput::setPedal(const std::string& portId, bool down) {
  if (down) pedalHolders_.insert(portId);
  else pedalHolders_.erase(portId);
  piano_.sustain(down);  // the pedal follows the last message, whichever input sent it
}

void MidiInput::handle(const std::string& portId, const std::vector<std::uint8_t>& message) {
  const auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& i) { return i.port.portId == portId; });
  if (it == inputs_.end() || !isSelected(*it) || message.size() < 3) return;
  // Drops the channel: 0x93 and 0x90 both count as note on.
  const int status = message[0] & 0xF0;
  const int data1 = message[1] & 0x7F, data2 = message[2] & 0x7F;
  // A note on with velocity 0 means note off and falls to the next branch.
  if (status == 0x90 && data2 > 0) {
    piano_.midiNoteOn(data1, data2);
    it->held.insert(data1);
    if (emit_) emit_("onMidiNote", Json{{"note", data1}, {"velocity", data2}, {"on", true}});
  } else if (status == 0x80 || status == 0x90) {
    piano_.noteOff(data1);
    it->held.erase(data1);
    if (emit_) emit_("onMidiNote", Json{{"note", data1}, {"velocity", 0}, {"on", false}});
  } else if (status == 0xB0 && data1 == 64) {
    setPedal(portId, data2 >= 64);
  }
}

}  // namespace tq::audio
