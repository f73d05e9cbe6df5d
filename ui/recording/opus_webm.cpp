#include "recording/opus_webm.h"

#include <opus.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::recording {

namespace {

constexpr int kFrameSamples = 960;             // 20 ms at 48 kHz
constexpr std::int64_t kFrameMs = 20;
constexpr std::int64_t kMaxClusterSpanMs = 30000;  // block times are 16-bit offsets from the cluster's
constexpr std::int64_t kSeekPreRollNs = 80'000'000;
constexpr int kMaxPacketBytes = 4000;

// EBML: ids carry their own length marker; sizes are variable-length integers.
void putId(Bytes& out, std::uint32_t id) {
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
}

void putSize(Bytes& out, std::uint64_t size) {
  int len = 1;
  while (len < 8 && size >= (1ULL << (7 * len)) - 1) ++len;
  const std::uint64_t marked = size | (1ULL << (7 * len));
  for (int i = len - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(marked >> (8 * i)));
}

void putUnknownSize(Bytes& out) {
  out.push_back(0x01);
  for (int i = 0; i < 7; ++i) out.push_back(0xFF);
}

void putElement(Bytes& out, std::uint32_t id, const Bytes& body) {
  putId(out, id);
  putSize(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

void putUint(Bytes& out, std::uint32_t id, std::uint64_t value) {
  Bytes body;
  int len = 1;
  while (len < 8 && (value >> (8 * len)) != 0) ++len;
  for (int i = len - 1; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  putElement(out, id, body);
}

void putInt(Bytes& out, std::uint32_t id, std::int64_t value) {
  Bytes body;
  for (int i = 7; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
  putElement(out, id, body);
}

void putText(Bytes& out, std::uint32_t id, const std::string& text) {
  putElement(out, id, Bytes(text.begin(), text.end()));
}

void putDouble(Bytes& out, std::uint32_t id, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Bytes body;
  for (int i = 7; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  putElement(out, id, body);
}

Bytes opusHead(int channels, int preSkip) {
  Bytes h = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<std::uint8_t>(channels)};
  h.push_back(static_cast<std::uint8_t>(preSkip & 0xFF));
  h.push_back(static_cast<std::uint8_t>(preSkip >> 8));
  const auto rate = static_cast<std::uint32_t>(kOpusRate);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  h.push_back(0);  // output gain
  h.push_back(0);
  h.push_back(0);  // channel mapping family 0: mono or stereo
  return h;
}

}  // namespace

struct OpusWebmEncoder::Impl {
  OpusEncoder* opus = nullptr;
  int preSkip = 0;
  Bytes out;
  bool headerWritten = false;
  bool newCluster = true;
  std::int64_t clusterMs = 0;
  std::int64_t packets = 0;
  std::vector<float> frame;      // the 48 kHz frame being filled
  std::size_t frameFill = 0;     // samples per channel in `frame`
  std::int64_t opusFrames = 0;   // 48 kHz frames taken in
  // Other input rates go through a windowed-sinc resampler (its images lie 100 dB down), which
  // keeps the last few input frames until the next push or the flush at the end.
  SwrContext* resampler = nullptr;
  std::vector<float> resampled;
  ~Impl() {
    if (opus) opus_encoder_destroy(opus);
    swr_free(&resampler);
  }
};

Result<std::unique_ptr<OpusWebmEncoder>> OpusWebmEncoder::create(Options options) {
  if (options.channels != 1 && options.channels != 2) return fail("the take encoder takes 1 or 2 channels");
  if (!(options.inputRate >= 8000 && options.inputRate <= 384000)) return fail("unsupported input rate");
  std::unique_ptr<OpusWebmEncoder> e(new OpusWebmEncoder());
  e->impl_ = std::make_unique<Impl>();
  e->channels_ = options.channels;
  e->inputRate_ = options.inputRate;
  int error = OPUS_OK;
  e->impl_->opus = opus_encoder_create(static_cast<opus_int32>(kOpusRate), options.channels, OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK || !e->impl_->opus) return fail(std::string("opus: ") + opus_strerror(error));
  opus_encoder_ctl(e->impl_->opus, OPUS_SET_BITRATE(options.bitrate));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(e->impl_->opus, OPUS_GET_LOOKAHEAD(&lookahead));
  e->impl_->preSkip = lookahead;
  e->impl_->frame.assign(static_cast<std::size_t>(kFrameSamples * options.channels), 0.0f);
  if (options.inputRate != kOpusRate) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, options.channels);
    const int rc = swr_alloc_set_opts2(&e->impl_->resampler, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(kOpusRate),
                                       &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(std::lround(options.inputRate)), 0,
                                       nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0 || !e->impl_->resampler || swr_init(e->impl_->resampler) < 0)
      return fail("the take encoder cannot resample " + std::to_string(std::lround(options.inputRate)) + " Hz");
  }
  return e;
}

OpusWebmEncoder::~OpusWebmEncoder() = default;

void OpusWebmEncoder::writeHeader() {
  Bytes& out = impl_->out;
  Bytes ebml;
  putUint(ebml, 0x4286, 1);  // EBMLVersion
  putUint(ebml, 0x42F7, 1);  // EBMLReadVersion
  putUint(ebml, 0x42F2, 4);  // EBMLMaxIDLength
  putUint(ebml, 0x42F3, 8);  // EBMLMaxSizeLength
  putText(ebml, 0x4282, "webm");
  putUint(ebml, 0x4287, 4);  // DocTypeVersion
  putUint(ebml, 0x4285, 2);  // DocTypeReadVersion
  putElement(out, 0x1A45DFA3, ebml);

  putId(out, 0x18538067);  // Segment, size unknown: it grows while the take records
  putUnknownSize(out);

  Bytes info;
  putUint(info, 0x2AD7B1, 1'000'000);  // TimecodeScale: milliseconds
  putText(info, 0x4D80, "Tarvello");   // MuxingApp
  putText(info, 0x5741, "Tarvello");   // WritingApp
  putElement(out, 0x1549A966, info);

  Bytes audio;
  putDouble(audio, 0xB5, kOpusRate);  // SamplingFrequency
  putUint(audio, 0x9F, static_cast<std::uint64_t>(channels_));
  Bytes entry;
  putUint(entry, 0xD7, 1);     // TrackNumber
  putUint(entry, 0x73C5, 1);   // TrackUID
  putUint(entry, 0x83, 2);     // TrackType: audio
  putText(entry, 0x86, "A_OPUS");
  putElement(entry, 0x63A2, opusHead(channels_, impl_->preSkip));
  putUint(entry, 0x56AA, static_cast<std::uint64_t>(impl_->preSkip) * 1'000'000'000ULL / 48000ULL);  // CodecDelay
  putUint(entry, 0x56BB, kSeekPreRollNs);
  putElement(entry, 0xE1, audio);
  Bytes tracks;
  putElement(tracks, 0xAE, entry);
  putElement(out, 0x1654AE6B, tracks);
  impl_->headerWritten = true;
}

Status OpusWebmEncoder::encodeFrame(const float* frame, std::int64_t discardSamples) {
  unsigned char packet[kMaxPacketBytes];
  const opus_int32 n = opus_encode_float(impl_->opus, frame, kFrameSamples, packet, kMaxPacketBytes);
  if (n < 0) return fail(std::string("opus: ") + opus_strerror(n));
  if (!impl_->headerWritten) writeHeader();
  Bytes& out = impl_->out;
  const std::int64_t atMs = impl_->packets * kFrameMs;
  if (impl_->newCluster || atMs - impl_->clusterMs > kMaxClusterSpanMs) {
    putId(out, 0x1F43B675);  // Cluster, size unknown: a reader stops at the next cluster or the end
    putUnknownSize(out);
    putUint(out, 0xE7, static_cast<std::uint64_t>(atMs));
    impl_->clusterMs = atMs;
    impl_->newCluster = false;
  }
  const auto relative = static_cast<std::int16_t>(atMs - impl_->clusterMs);
  Bytes block;
  block.push_back(0x81);  // track 1
  block.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(relative) >> 8));
  block.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(relative) & 0xFF));
  if (discardSamples > 0) {
    block.push_back(0x00);
    block.insert(block.end(), packet, packet + n);
    Bytes group;
    putElement(group, 0xA1, block);  // Block
    putInt(group, 0x75A2, discardSamples * 1'000'000'000LL / 48000LL);  // DiscardPadding, ns
    putElement(out, 0xA0, group);
  } else {
    block.push_back(0x80);  // keyframe
    block.insert(block.end(), packet, packet + n);
    putElement(out, 0xA3, block);  // SimpleBlock
  }
  ++impl_->packets;
  return {};
}

Status OpusWebmEncoder::takeFrame(const float* sample) {
  Impl& s = *impl_;
  const auto ch = static_cast<std::size_t>(channels_);
  std::copy(sample, sample + ch, s.frame.begin() + static_cast<std::ptrdiff_t>(s.frameFill * ch));
  ++s.opusFrames;
  if (++s.frameFill == static_cast<std::size_t>(kFrameSamples)) {
    s.frameFill = 0;
    return encodeFrame(s.frame.data(), 0);
  }
  return {};
}

Status OpusWebmEncoder::push(const float* interleaved, std::size_t frames) {
  if (finished_ || frames == 0) return {};
  inputFrames_ += static_cast<std::int64_t>(frames);
  if (impl_->resampler) return resample(interleaved, frames);
  const auto ch = static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < frames; ++i)
    if (auto st = takeFrame(interleaved + i * ch); !st) return st;
  return {};
}

Status OpusWebmEncoder::resample(const float* interleaved, std::size_t frames) {
  Impl& s = *impl_;
  const auto ch = static_cast<std::size_t>(channels_);
  // No input is the flush at the end: the resampler gives out the frames it still holds.
  const int room = swr_get_out_samples(s.resampler, static_cast<int>(frames));
  if (room < 0) return fail("the take encoder's resampler failed");
  s.resampled.resize((static_cast<std::size_t>(room) + 1) * ch);
  auto* out = reinterpret_cast<std::uint8_t*>(s.resampled.data());
  const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
  const int got = swr_convert(s.resampler, &out, room + 1, interleaved ? &in : nullptr, static_cast<int>(frames));
  if (got < 0) return fail("the take encoder's resampler failed");
  for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
    if (auto st = takeFrame(s.resampled.data() + i * ch); !st) return st;
  return {};
}

std::int64_t OpusWebmEncoder::decodableSamples() const {
  return std::max<std::int64_t>(0, impl_->packets * kFrameSamples - impl_->preSkip);
}

Bytes OpusWebmEncoder::cut() {
  Bytes bytes;
  bytes.swap(impl_->out);
  impl_->newCluster = true;
  return bytes;
}

Status OpusWebmEncoder::finish() {
  if (finished_) return {};
  finished_ = true;
  Impl& s = *impl_;
  if (s.resampler)
    if (auto st = resample(nullptr, 0); !st) return st;
  // The decoder drops the encoder's look-ahead from the start, so that much silence goes in after
  // the take for the last real samples to come out; what pads the final packet is discarded.
  const std::int64_t wanted = s.opusFrames + s.preSkip;
  std::int64_t fed = s.opusFrames;
  const auto ch = static_cast<std::size_t>(channels_);
  while (fed < wanted || s.frameFill != 0) {
    std::fill(s.frame.begin() + static_cast<std::ptrdiff_t>(s.frameFill * ch), s.frame.end(), 0.0f);
    const std::int64_t room = kFrameSamples - static_cast<std::int64_t>(s.frameFill);
    const std::int64_t needed = wanted - fed;
    if (needed > room) {
      fed += room;
      s.frameFill = 0;
      if (auto st = encodeFrame(s.frame.data(), 0); !st) return st;
      continue;
    }
    const std::int64_t discard = room - needed;
    fed = wanted;
    s.frameFill = 0;
    if (auto st = encodeFrame(s.frame.data(), discard); !st) return st;
    break;
  }
  return {};
}

}  // namespace tq::recording
