/*
 * Connects the piano voice and the MIDI input to the shared audio engine and the Qt application,
 * and renders note lists to WAV files. The piano and the input are created on first use and live
 * on from there. Input messages are queued to the thread of the application object, and a timer on
 * it rescans the ports. An offline render parses the notes, builds a context with the bank loaded
 * so far and writes it to a file.
 */
#include "audio/piano_engine.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/engine.h"
#include "audio/export_job.h"
#include "audio/renders.h"
#include "base/wav16.h"

namespace tq::audio {
namespace {

// The queued call returns at once and the task runs later in the application's event loop. Without
// an application object the task is dropped.
void toMainThread(std::function<void()> task) {
  if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

// Raw MIDI bytes from a named pipe as one input "Tarvello test|Pipe": lets a machine without a
// sequencer drive the whole input path (TQ_MIDI_PIPE names the pipe).
class PipeBackend final : public MidiBackend {
 public:
  explicit PipeBackend(std::string path) : path_(std::move(path)) {}
  ~PipeBackend() override { close("pipe"); }
  bool available() const override { return true; }
  std::vector<MidiPortInfo> ports() override { return {{"pipe", "Tarvello test", "Pipe"}}; }
  bool open(const std::string&, Message onMessage) override {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);  // read-write: never sees end of file
    if (fd < 0) return false;
    stop_ = false;
    reader_ = std::thread([this, fd, onMessage = std::move(onMessage)] {
      std::vector<std::uint8_t> message;
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms limit bounds how long close() waits, because stop_ is looked at between
        // polls.
        if (::poll(&p, 1, 100) <= 0) continue;
        std::uint8_t byte = 0;
        while (::read(fd, &byte, 1) == 1) {
          // A byte with the high bit set starts a new message, so an incomplete one before it is
          // thrown away and the reader falls back into step.
          if (byte & 0x80) message.clear();
          message.push_back(byte);
          if (message.size() == 3) {
            // Runs on the reader thread; MidiInput's callback posts the message onward from there.
            onMessage(message);
            message.clear();
          }
        }
      }
      ::close(fd);
    });
    return true;
  }
  void close(const std::string&) override {
    stop_ = true;
    // The thread uses this object's members, so it must have ended before they go. The destructor
    // comes through here too.
    if (reader_.joinable()) reader_.join();
  }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

Result<std::shared_ptr<Sf2Bank>> loadBankBytes(const std::string& url) {
  auto bytes = TarvelloAudio::instance().loader().readFile(url);
  if (!bytes) return fail("sf2: " + bytes.reason());
  return Sf2Bank::fromBytes(std::move(*bytes));
}

}  // namespace

std::string soundFontUrl(const std::string& name) {
  static std::map<std::string, std::string> resolved;
  // The first answer for a name is kept, so the disk is not asked again.
  if (auto it = resolved.find(name); it != resolved.end()) return it->second;
  std::string url = "tarvello://app/assets/soundfont/" + name;
  if (QCoreApplication::instance()) {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("soundfont/" + QString::fromStdString(name));
    if (QFileInfo(beside).isFile()) url = beside.toStdString();
  }
  return resolved[name] = url;
}

PianoVoice& enginePiano() {
  static PianoVoice voice(PianoVoice::Wiring{
      [] { return TarvelloAudio::instance().ensureAudioContext(); },
      [] { return TarvelloAudio::instance().masterBusInput(); },
      loadBankBytes,
      [] { return TarvelloAudio::instance().beatScheduler().currentBeatTime(); },
  });
  return voice;
}

MidiInput& engineMidi() {
  static MidiInput* input = nullptr;
  if (input) return *input;
  const char* pipe = std::getenv("TQ_MIDI_PIPE");
  std::unique_ptr<MidiBackend> backend =
      pipe && *pipe ? std::unique_ptr<MidiBackend>(new PipeBackend(pipe)) : makeRtMidiBackend();
  input = new MidiInput(
      std::move(backend), enginePiano(),
      [](const std::string& event, const Json& payload) { TarvelloAudio::instance().emitEvent(event, payload); },
      toMainThread);
  // Listeners of the first list may ask for the input again: it exists before access is asked.
  input->requestAccess();
  if (auto* app = QCoreApplication::instance(); app && input->status() == "ready") {
    auto* timer = new QTimer(app);
    // The pointer is static, so the lambda reaches it without a capture.
    QObject::connect(timer, &QTimer::timeout, app, [] { input->refresh(); });
    timer->start(kMidiRescanMs);
  }
  return *input;
}

std::optional<NotesRender> renderNotes(const std::string& notesJson, int program, double totalSec, double cents) {
  auto& engine = TarvelloAudio::instance();
  auto fail = [&] {
    engine.warnUnavailable("renderNotes", "offline note bounce failed");
    return std::nullopt;
  };
  const auto notes = parsePianoNotes(notesJson);
  if (!notes || notes->empty()) return fail();
  double end = totalSec;
  // Written as a negation so that NaN, like zero or a negative length, falls back to the end of
  // the last note.
  if (!(end > 0)) {
    end = 0;
    for (const PianoNote& n : *notes) end = std::max(end, n.atSec + n.durSec);
  }
  // 1200 cents double the frequency: 100 cents give about 466.16 Hz, and a non-finite value counts
  // as 0.
  const double a4 = 440 * std::pow(2.0, (std::isfinite(cents) ? cents : 0) / 1200);
  auto render = pianoNotesContext(*notes, program, a4, end, engine.contextSampleRate(), enginePiano().bank());
  auto file = engine.renderFiles().create("wav");
  if (!file.ok() || !renderToFile(*render.context, file->path, "wav").ok()) return fail();
  // Reports the musical length; the file itself runs longer, since the context adds a tail for the
  // fades.
  return NotesRender{file->uri, end};
}

}  // namespace tq::audio
