// The tour's demo backing "Pocket Groove" and its four stems, played by our own band: eight bars of a
// D minor funk vamp in the "funk_pocket" style at 85.1 bpm (22.56 s), drums, bass and keys as the
// chart arranger plans them, and a lead melody of our own on the keys' voice for "vocals". Bounces
// the whole band once and each stem alone through the engine's arranger voices, prints how far the
// four stems summed are from the whole (as rendered, before coding), scales all five by one gain to
// a -1 dBFS peak and codes them as MP3 with LAME.
//   make_demo_backing OUT_FOLDER
// Writes pocket-groove.mp3 and pocket-groove-{drums,bass,other,vocals}.mp3 into OUT_FOLDER; the
// program embeds them (assets/manifest.cmake).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "assets/app_assets.h"
#include "audio/arranger.h"
#include "audio/export_job.h"
#include "band/styles.h"
#include "band_bounce.h"
#include "base/clock.h"

using namespace tq;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000;
constexpr double kLengthSec = 22.56;
constexpr int kBars = 8;
// The tempo follows from the length, so that 32 beats fill it exactly: 1920 / 22.56. Changing the
// length or the bar count moves the tempo with it.
constexpr double kBpm = kBars * 4 * 60 / kLengthSec;  // 85.106...
constexpr int kKbps = 160;
// Negative, so it cannot meet an instrument's channel number (0 drums, 1 bass, 2 piano).
constexpr int kLeadTag = -1;  // marks the melody's notes apart from the keys' own

charts::MeasureChord chordOf(const char* root, const char* qual) {
  charts::MeasureChord c;
  c.root = c.head = root;
  c.qual = qual;
  return c;
}

std::vector<charts::ChartMeasure> pocketChart() {
  // The number of rows must agree with kBars, from which the tempo is worked out. The seventh bar
  // splits in two to lead back to D minor.
  const std::vector<std::vector<charts::MeasureChord>> bars = {
      {chordOf("D", "-7")}, {chordOf("G", "7")}, {chordOf("D", "-7")}, {chordOf("G", "7")},
      {chordOf("D", "-7")}, {chordOf("G", "7")}, {chordOf("Bb", "7"), chordOf("A", "7")}, {chordOf("D", "-7")}};
  std::vector<charts::ChartMeasure> out;
  for (const auto& chords : bars) {
    charts::ChartMeasure m;
    m.chords = chords;
    if (out.empty()) m.timeSig = QStringLiteral("4/4");
    out.push_back(std::move(m));
  }
  return out;
}

// Start and length are in quarter beats, the start counted from the top of the chart and not from
// its bar.
struct LeadNote {
  double beat, beats;
  int midi;
};
// bar, beat in the bar, length in beats, note: a D dorian line answering itself every two bars.
std::vector<LeadNote> leadLine() {
  const double b[][4] = {
      {0, 0.5, 0.5, 69}, {0, 1, 0.5, 72},   {0, 1.5, 1.5, 74}, {0, 3, 0.5, 72},  {0, 3.5, 0.5, 69},
      {1, 0, 1.5, 71},   {1, 2, 0.5, 67},   {1, 2.5, 0.5, 69}, {1, 3, 0.5, 71},  {1, 3.5, 0.5, 74},
      {2, 0, 1, 77},     {2, 1, 0.5, 76},   {2, 1.5, 0.5, 74}, {2, 2, 1, 72},    {2, 3, 1, 69},
      {3, 0, 0.5, 71},   {3, 0.5, 0.5, 72}, {3, 1, 2.5, 74},
      {4, 0.5, 0.5, 69}, {4, 1, 0.5, 72},   {4, 1.5, 0.5, 74}, {4, 2, 0.5, 77},  {4, 2.5, 1, 79}, {4, 3.5, 0.5, 77},
      {5, 0, 1.5, 74},   {5, 1.5, 0.5, 71}, {5, 2, 1, 67},     {5, 3, 0.5, 69},  {5, 3.5, 0.5, 71},
      {6, 0, 1, 74},     {6, 1, 0.5, 72},   {6, 1.5, 0.5, 70}, {6, 2, 1, 73},    {6, 3, 1, 76},
      {7, 0, 3, 74}};
  std::vector<LeadNote> out;
  // Four beats a bar: the row {4, 2.5, 1, 79} becomes a note at beat 18.5, one beat long.
  for (const auto& n : b) out.push_back({n[0] * 4 + n[1], n[2], static_cast<int>(n[3])});
  return out;
}

// The 16-bit or float WAV the engine writes, as channels of floats.
std::optional<audio::Channels> readWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A file that could not be opened leaves `bytes` empty and is turned away here too.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return std::nullopt;
  int format = 0, channels = 0, bits = 0;
  // Walks the chunks that follow the 12-byte RIFF header, each a 4-byte id and a 4-byte size
  // before its body. Numbers are copied as they lie, which relies on a little-endian machine.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::string id = bytes.substr(at, 4);
    const char* body = bytes.data() + at + 8;
    if (id == "fmt ") {
      std::uint16_t f = 0, c = 0, b = 0;
      std::memcpy(&f, body, 2);
      std::memcpy(&c, body + 2, 2);
      std::memcpy(&b, body + 14, 2);
      // 0xFFFE is the extensible format, whose real sample type sits further on in the chunk. It
      // is inferred from the depth instead: 32 bits are taken as float (3), other depths as
      // integer PCM (1).
      format = f == 0xFFFE ? (b == 32 ? 3 : 1) : f;
      channels = c;
      bits = b;
    } else if (id == "data" && channels > 0) {
      // The size is in bytes: in 16-bit stereo a frame takes 4, so 4000 bytes are 1000 frames. A
      // data chunk met before the format is skipped, as `channels` is still 0.
      const std::size_t frames = size / static_cast<std::size_t>(channels * bits / 8);
      audio::Channels out(static_cast<std::size_t>(channels), std::vector<float>(frames));
      for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
          // Samples are interleaved by frame. In 16-bit stereo, frame 10 of the right channel is
          // at byte (10 * 2 + 1) * 2 = 42.
          const char* p = body + (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * static_cast<std::size_t>(bits / 8);
          float v = 0;
          if (format == 3 && bits == 32) {
            std::memcpy(&v, p, 4);
          } else if (format == 1 && bits == 16) {
            std::int16_t s = 0;
            std::memcpy(&s, p, 2);
            // Maps -32768 to -1.0 exactly and 32767 to just under 1.
            v = static_cast<float>(s) / 32768.0f;
          } else {
            // Other layouts, such as 24-bit, are refused rather than misread.
            return std::nullopt;
          }
          out[static_cast<std::size_t>(c)][i] = v;
        }
      return out;
    }
    // RIFF pads odd chunks to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

// Plans the band, adds the lead, and splits the notes into four stems that share one mix. The five
// requests are then rendered in turn, read back, measured, scaled and coded. `parts` and `audioOf`
// run in the same order, with the whole band at index 0. Wrong usage exits with 2, a failed step
// with 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the drum bank is found beside the program
  if (argc != 2) return std::fprintf(stderr, "usage: make_demo_backing OUT_FOLDER\n"), 2;
  const fs::path outDir = argv[1];
  fs::create_directories(outDir);
  const band::Style* style = band::styleById(QStringLiteral("funk_pocket"));
  if (!style) return std::fprintf(stderr, "no funk_pocket style\n"), 1;

  auto planned = bandbench::bandRequest(pocketChart(), *style, 1, {}, kBpm, 1);
  for (const QString& w : planned.warnings) std::fprintf(stderr, "warning: %s\n", qPrintable(w));
  audio::ArrangementRenderRequest whole = planned.request;
  whole.durSecTotal = kLengthSec;
  // The tags run parallel to the note lists, so a note added to `whole` needs its tag as well.
  // They are needed because the lead plays on the keys' channel, and the channel number alone
  // could not tell the two apart.
  std::vector<int> tags(whole.channels.begin(), whole.channels.end());
  const double secPerBeat = 60 / kBpm;
  for (const LeadNote& n : leadLine()) {
    whole.channels.push_back(2);
    whole.midi.push_back(n.midi);
    whole.velocities.push_back(104);
    whole.atSec.push_back(n.beat * secPerBeat);
    // Slightly short, to part the notes: a half-beat note lasts about 0.324 s of its 0.353 s.
    whole.durSec.push_back(n.beats * secPerBeat * 0.92);
    tags.push_back(kLeadTag);
  }
  const auto only = [&](int tag) {
    // Starting from a copy keeps the gains, pans, presets and total length of the whole, so the
    // stems can add up to it; just the note lists are emptied and refilled.
    audio::ArrangementRenderRequest r = whole;
    r.channels.clear(), r.midi.clear(), r.velocities.clear(), r.atSec.clear(), r.durSec.clear();
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (tags[i] == tag) {
        r.channels.push_back(whole.channels[i]);
        r.midi.push_back(whole.midi[i]);
        r.velocities.push_back(whole.velocities[i]);
        r.atSec.push_back(whole.atSec[i]);
        r.durSec.push_back(whole.durSec[i]);
      }
    return r;
  };
  // The whole must stay first: the sums and level figures below take index 0 as the reference and
  // the rest as stems.
  const std::vector<std::pair<std::string, audio::ArrangementRenderRequest>> parts = {
      {"pocket-groove", whole}, {"pocket-groove-drums", only(0)}, {"pocket-groove-bass", only(1)},
      {"pocket-groove-other", only(2)}, {"pocket-groove-vocals", only(kLeadTag)}};

  QTemporaryDir caches;
  SystemClock clock;
  audio::TarvelloAudio engine(
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, kRate)); }, clock);
  engine.setAssetReader([](std::string_view key) { return assets::appAssetBytes(key); });
  engine.setLogSink([](audio::LogLevel level, const std::string& line) {
    if (level == audio::LogLevel::warning) std::fprintf(stderr, "%s\n", line.c_str());
  });
  const fs::path root = caches.path().toStdString();
  // The engine's files land in the temporary folder, which goes when `caches` does. The loop below
  // rebuilds a bounce's path from its uri by the same joining of parts.
  engine.setOpfsResolver([root](const std::vector<std::string>& segs) -> Result<fs::path> {
    auto p = root;
    for (const auto& s : segs) p /= s;
    return p;
  });
  // 1,082,880 frames. Rounding guards against a product that falls a hair below the whole number,
  // which a plain cast would cut by one.
  const std::size_t frames = static_cast<std::size_t>(std::lround(kLengthSec * kRate));
  std::vector<audio::Channels> audioOf;
  for (const auto& [name, request] : parts) {
    const auto result = bandbench::bounce(engine, request);
    if (!result) return std::fprintf(stderr, "%s: the bounce failed\n", name.c_str()), 1;
    fs::path rendered = root;
    if (auto segs = audio::opfsPathParts(result->uri); segs.ok())
      for (const auto& s : *segs) rendered /= s;
    auto channels = readWav(rendered);
    if (!channels) return std::fprintf(stderr, "%s: the bounce is not a WAV this reads\n", name.c_str()), 1;
    // Cuts what rings past the end, or pads with silence, so that the five have equal length. The
    // sum below indexes them all by the same `frames`.
    for (auto& ch : *channels) ch.resize(frames, 0.0f);
    std::printf("%-22s %5zu notes\n", name.c_str(), request.channels.size());
    audioOf.push_back(std::move(*channels));
  }

  // The stems summed against the whole band, as rendered.
  double diff = 0, level = 0, peak = 0;
  // Counts on stereo bounces, as the offline context is created with two channels.
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < frames; ++i) {
      double sum = 0;
      for (std::size_t s = 1; s < audioOf.size(); ++s) sum += audioOf[s][c][i];
      const double w = audioOf[0][c][i];
      diff += (sum - w) * (sum - w);
      level += w * w;
      // The peak is taken from the whole band, not from the stems.
      peak = std::max(peak, std::abs(w));
    }
  // A ratio of energies, hence 10 and not 20: a difference of one millionth of the whole's energy
  // reads -60 dB. The floors keep silence or a perfect match from giving log of 0 or a division by
  // 0.
  const double db = 10 * std::log10(std::max(diff, 1e-30) / std::max(level, 1e-30));
  std::printf("stems summed against the whole: %.1f dB (as rendered, before coding)\n", db);
  for (std::size_t s = 1; s < audioOf.size(); ++s) {
    double e = 0;
    for (const auto& ch : audioOf[s])
      for (float v : ch) e += double(v) * v;
    std::printf("  %-22s %6.1f dB against the whole\n", parts[s].first.c_str(), 10 * std::log10(std::max(e, 1e-30) / level));
  }
  // -1 dBFS is an amplitude of about 0.891, so a peak of 0.5 gives a gain of about 1.78. Silence
  // keeps a gain of 1. Sharing the gain preserves the balance between stems and their sum.
  const float gain = peak > 0 ? static_cast<float>(std::pow(10.0, -1.0 / 20) / peak) : 1.0f;
  for (std::size_t s = 0; s < audioOf.size(); ++s) {
    // Scales in place, so the measurements above have to come first.
    for (auto& ch : audioOf[s])
      for (float& v : ch) v *= gain;
    const auto mp3 = audio::encodeMp3Bytes(audioOf[s], kRate, kKbps);
    if (!mp3.ok()) return std::fprintf(stderr, "%s: %s\n", parts[s].first.c_str(), mp3.reason().c_str()), 1;
    std::ofstream out(outDir / (parts[s].first + ".mp3"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(mp3->data()), static_cast<std::streamsize>(mp3->size()));
    // Also catches a file that could not be opened, since that leaves the stream failed and the
    // write does nothing.
    if (!out) return std::fprintf(stderr, "%s: cannot write\n", parts[s].first.c_str()), 1;
  }
  std::printf("%zu frames at %.0f Hz (%.2f s), %.3f bpm, peak scaled by %.3f, %d kbps -> %s\n", frames, kRate, kLengthSec, kBpm,
              gain, kKbps, outDir.c_str());
  return 0;
}
