/*
 * Turns interleaved float audio into Opus packets inside a WebM stream that can be cut into slices
 * while it grows, and later rewrites such a stream as a seekable file. Samples pass from push,
 * through the resampler when the input is not at 48 kHz, into a 960-sample frame; each full frame
 * becomes one packet in the pending bytes that cut hands out. finish flushes the resampler and
 * pads the end, so it comes after the last push, and one more cut after it collects what it wrote.
 * finishedTake works apart from the encoder, on the joined slices alone.
 */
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
#include <optional>

namespace tq::recording {

namespace {

constexpr int kFrameSamples = 960;             // 20 ms at 48 kHz
constexpr std::int64_t kFrameMs = 20;
constexpr std::int64_t kMaxClusterSpanMs = 30000;  // block times are 16-bit offsets from the cluster's
constexpr std::int64_t kSeekPreRollNs = 80'000'000;
constexpr int kMaxPacketBytes = 4000;

// EBML: ids carry their own length marker; sizes are variable-length integers.
void putId(Bytes& out, std::uint32_t id) {
  // The marker bits are part of the id constant, so its magnitude gives its length: 0xE7 takes one
  // byte, 0x4DBB two, 0x2AD7B1 three and 0x1A45DFA3 four.
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
}

void putSize(Bytes& out, std::uint64_t size) {
  // A size of len bytes holds 7 * len value bits, and the pattern of all ones is reserved for an
  // unknown size, hence the minus one. So 126 is written as FE, while 127 moves on to two bytes,
  // 40 7F.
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

// Eight bytes whatever the value: positions written before what they point at is placed.
void putUint8Bytes(Bytes& out, std::uint32_t id, std::uint64_t value) {
  Bytes body;
  for (int i = 7; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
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

// Unlike the EBML around it, this header is little-endian: a pre-skip of 312, 0x0138, is stored as
// 38 01.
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

// State between calls. `out` holds the bytes not yet cut, `packets` runs over the whole take and
// serves as its clock, and `clusterMs` is the base the block times count from. The pending frame
// and the resampler survive a cut, so audio that does not fill a frame yet appears in a later
// slice.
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
  // The look-ahead is the delay the encoder adds, in samples at its own rate. Kept as the
  // pre-skip, it goes into the header, sets the padding in finish and is taken off in
  // decodableSamples, so all three have to use the same number.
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

// Called from encodeFrame before the first packet goes out, so the first slice that is not empty
// begins with the header, and a take without packets has no bytes at all.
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
  // In nanoseconds: a pre-skip of 312 samples gives 6'500'000. finishedTake takes the same value
  // off the duration.
  putUint(entry, 0x56AA, static_cast<std::uint64_t>(impl_->preSkip) * 1'000'000'000ULL / 48000ULL);  // CodecDelay
  putUint(entry, 0x56BB, kSeekPreRollNs);
  putElement(entry, 0xE1, audio);
  Bytes tracks;
  putElement(tracks, 0xAE, entry);
  putElement(out, 0x1654AE6B, tracks);
  impl_->headerWritten = true;
}

// Needs exactly kFrameSamples per channel. `discardSamples` says how much of the frame's end is
// padding. The header and the cluster are written only after the encoder has succeeded, so a
// failed frame leaves `out` and the packet count untouched.
Status OpusWebmEncoder::encodeFrame(const float* frame, std::int64_t discardSamples) {
  unsigned char packet[kMaxPacketBytes];
  const opus_int32 n = opus_encode_float(impl_->opus, frame, kFrameSamples, packet, kMaxPacketBytes);
  if (n < 0) return fail(std::string("opus: ") + opus_strerror(n));
  if (!impl_->headerWritten) writeHeader();
  Bytes& out = impl_->out;
  const std::int64_t atMs = impl_->packets * kFrameMs;
  // A block at exactly 30000 ms still goes into the cluster and the one at 30020 opens the next,
  // which stays below the 32767 that a signed 16-bit offset can hold.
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
  // DiscardPadding can only sit in a BlockGroup, so a packet with padding is written in that form;
  // 648 padded samples become 13'500'000 ns. The other packets use the shorter SimpleBlock.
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

// Counts whole packets, less the start the decoder drops: 10 packets with a pre-skip of 312 give
// 9288. Samples still waiting in the frame or the resampler are not included, and while there are
// too few packets to cover the pre-skip the result is held at 0.
std::int64_t OpusWebmEncoder::decodableSamples() const {
  return std::max<std::int64_t>(0, impl_->packets * kFrameSamples - impl_->preSkip);
}

// Hands over what was written since the last cut and leaves `out` empty; the result is empty if no
// packet was completed in between. Asking for a new cluster makes the next packet start one with
// its own absolute time, so a later slice begins on a cluster boundary. The slices must be joined
// in order, since only the first with any bytes holds the header.
Bytes OpusWebmEncoder::cut() {
  Bytes bytes;
  bytes.swap(impl_->out);
  impl_->newCluster = true;
  return bytes;
}

Status OpusWebmEncoder::finish() {
  if (finished_) return {};
  // Set before any work, so a second call adds no second tail and push ignores what comes later.
  // The flush still gets through because resample does not look at this flag.
  finished_ = true;
  Impl& s = *impl_;
  if (s.resampler)
    if (auto st = resample(nullptr, 0); !st) return st;
  // The decoder drops the encoder's look-ahead from the start, so that much silence goes in after
  // the take for the last real samples to come out; what pads the final packet is discarded.
  const std::int64_t wanted = s.opusFrames + s.preSkip;
  // After the flush opusFrames is final. With 48000 samples and a pre-skip of 312, 48312 are
  // wanted: one more packet takes 312 samples of silence and discards 648, and 51 packets * 960 -
  // 312 - 648 gives back 48000.
  std::int64_t fed = s.opusFrames;
  const auto ch = static_cast<std::size_t>(channels_);
  while (fed < wanted || s.frameFill != 0) {
    std::fill(s.frame.begin() + static_cast<std::ptrdiff_t>(s.frameFill * ch), s.frame.end(), 0.0f);
    const std::int64_t room = kFrameSamples - static_cast<std::int64_t>(s.frameFill);
    const std::int64_t needed = wanted - fed;
    // The silence may not fit in the frame at hand. After 1700 samples the frame holds 740 and has
    // room for 220, so 312 spill over: this packet goes out full, and the next takes 92 and
    // discards 868.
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

namespace {

constexpr std::uint32_t kSegmentId = 0x18538067, kClusterId = 0x1F43B675, kInfoId = 0x1549A966,
                        kTracksId = 0x1654AE6B, kCuesId = 0x1C53BB6B, kSeekHeadId = 0x114D9B74;

// Reads this encoder's own EBML back: ids of 1 to 4 bytes, sizes of 1 to 8, "unknown" as such.
class EbmlReader {
 public:
  explicit EbmlReader(std::span<const std::uint8_t> bytes) : b_(bytes) {}
  struct Element {
    std::uint32_t id = 0;
    std::size_t start = 0, body = 0;  // where the element and its body begin
    std::optional<std::uint64_t> size;  // none: unknown
  };
  // Ids keep their marker bits, to compare with the constants above, while sizes lose theirs: 40
  // 7F reads as 127. Answers nothing if the bytes end inside the id, the size or a body of known
  // size, so a known body lies within the span.
  std::optional<Element> at(std::size_t pos) const {
    Element e;
    e.start = pos;
    const auto idLen = leading(pos, 4);
    if (!idLen) return std::nullopt;
    for (int i = 0; i < *idLen; ++i) e.id = (e.id << 8) | b_[pos + static_cast<std::size_t>(i)];
    pos += static_cast<std::size_t>(*idLen);
    const auto sizeLen = leading(pos, 8);
    if (!sizeLen) return std::nullopt;
    std::uint64_t v = b_[pos] & (0xFFu >> *sizeLen);
    // With an eight-byte size the first byte has no value bits, so this starts out true and the
    // seven bytes that follow decide.
    bool allOnes = v == (0xFFu >> *sizeLen);
    for (int i = 1; i < *sizeLen; ++i) {
      const std::uint8_t byte = b_[pos + static_cast<std::size_t>(i)];
      v = (v << 8) | byte;
      allOnes = allOnes && byte == 0xFF;
    }
    e.body = pos + static_cast<std::size_t>(*sizeLen);
    if (!allOnes) {
      // Compared by subtraction because adding a huge size to the offset could wrap round; e.body
      // is at most b_.size() here.
      if (v > b_.size() - e.body) return std::nullopt;
      e.size = v;
    }
    return e;
  }
  std::uint64_t uintAt(const Element& e) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < *e.size; ++i) v = (v << 8) | b_[e.body + i];
    return v;
  }
  std::size_t size() const { return b_.size(); }
  std::span<const std::uint8_t> bytes(std::size_t from, std::size_t to) const { return b_.subspan(from, to - from); }

 private:
  // The number of leading zero bits plus one is the length: 0x1A starts a four-byte id, 0x42 a
  // two-byte one. Nothing comes back for a zero byte, a length over `most` or one that runs past
  // the end.
  std::optional<int> leading(std::size_t pos, int most) const {
    if (pos >= b_.size() || b_[pos] == 0) return std::nullopt;
    int len = 1;
    while (len <= most && !(b_[pos] & (0x80 >> (len - 1)))) ++len;
    if (len > most || pos + static_cast<std::size_t>(len) > b_.size()) return std::nullopt;
    return len;
  }
  std::span<const std::uint8_t> b_;
};

struct ClusterSpan {
  std::uint64_t timeMs = 0;
  std::size_t childrenFrom = 0, childrenTo = 0;
};

// The value of the first child `id` within [from, to), when it is an unsigned integer of 1 to 8 bytes.
std::optional<std::uint64_t> childUint(const EbmlReader& r, std::size_t from, std::size_t to, std::uint32_t id) {
  for (std::size_t pos = from; pos < to;) {
    auto e = r.at(pos);
    if (!e || !e->size || e->body + *e->size > to) return std::nullopt;
    if (e->id == id && *e->size >= 1 && *e->size <= 8) return r.uintAt(*e);
    pos = e->body + *e->size;
  }
  return std::nullopt;
}

Bytes seekEntry(std::uint32_t id, std::uint64_t position) {
  Bytes idBytes;
  putId(idBytes, id);
  Bytes seek;
  putElement(seek, 0x53AB, idBytes);  // SeekID
  putUint8Bytes(seek, 0x53AC, position);  // SeekPosition
  Bytes entry;
  putElement(entry, 0x4DBB, seek);
  return entry;
}

}  // namespace

// Copies a growing take into a layout with known sizes: the same header, then the seek head, the
// info with a duration, the tracks, the cues and the clusters. The first pass only measures and
// the rest builds. A take that does not parse to its last byte, such as one that breaks off inside
// an element, comes back unchanged.
Bytes finishedTake(std::span<const std::uint8_t> take) {
  const Bytes unchanged(take.begin(), take.end());
  const EbmlReader r(take);
  auto header = r.at(0);
  if (!header || header->id != 0x1A45DFA3 || !header->size) return unchanged;
  const std::size_t headerEnd = header->body + *header->size;
  auto segment = r.at(headerEnd);
  // Only a growing take is finished here; one with a size has been finished already.
  if (!segment || segment->id != kSegmentId || segment->size) return unchanged;

  std::optional<EbmlReader::Element> info, tracks;
  std::vector<ClusterSpan> clusters;
  std::uint64_t codecDelayNs = 0, discardNs = 0, packets = 0, lastBlockMs = 0;
  for (std::size_t pos = segment->body; pos < r.size();) {
    auto e = r.at(pos);
    if (!e) return unchanged;
    if (e->id == kClusterId && !e->size) {
      // A growing cluster runs to the next cluster or to the end.
      ClusterSpan c;
      c.childrenFrom = e->body;
      std::size_t at = e->body;
      bool timed = false;
      while (at < r.size()) {
        auto child = r.at(at);
        if (!child) return unchanged;
        if (child->id == kClusterId) break;
        if (!child->size) return unchanged;
        const std::size_t end = child->body + *child->size;
        if (child->id == 0xE7 && *child->size <= 8) {
          c.timeMs = r.uintAt(*child);
          timed = true;
        } else if (child->id == 0xA3 || child->id == 0xA0) {
          std::size_t block = child->body;
          if (child->id == 0xA0) {  // a group: its Block, and the padding the last packet discards
            auto inner = r.at(child->body);
            if (!inner || inner->id != 0xA1 || !inner->size) return unchanged;
            block = inner->body;
            if (auto pad = childUint(r, child->body, end, 0x75A2)) discardNs = *pad;
          }
          // The block needs its track byte and two time bytes, and the cluster's time must have
          // come first, or the block's time below would count from 0.
          if (!timed || block + 3 > end) return unchanged;
          const auto relative = static_cast<std::int16_t>((take[block + 1] << 8) | take[block + 2]);
          lastBlockMs = c.timeMs + static_cast<std::uint64_t>(std::max<std::int16_t>(0, relative));
          ++packets;
        }
        at = end;
      }
      c.childrenTo = at;
      clusters.push_back(c);
      pos = at;
      continue;
    }
    if (!e->size || e->id == kClusterId) return unchanged;  // a sized cluster: finished already
    if (e->id == kInfoId) info = e;
    else if (e->id == kTracksId) tracks = e;
    else if (e->id == kCuesId || e->id == kSeekHeadId) return unchanged;
    if (e->id == kTracksId)
      if (auto entry = r.at(e->body); entry && entry->id == 0xAE && entry->size)
        codecDelayNs = childUint(r, entry->body, entry->body + *entry->size, 0x56AA).value_or(0);
    pos = e->body + *e->size;
  }
  if (!info || !tracks || clusters.empty() || packets == 0) return unchanged;

  // What a player plays: every packet, less the decoder's delay and the padding of the last one.
  const double durationMs = static_cast<double>(lastBlockMs + kFrameMs) - static_cast<double>(codecDelayNs) / 1e6 -
                            static_cast<double>(discardNs) / 1e6;
  // With 51 packets the last block is at 1000 ms, and 1000 + 20 - 6.5 - 13.5 gives a duration of
  // 1000 ms. The info body is copied and extended, as writeHeader leaves the duration out.
  Bytes infoBody(take.begin() + static_cast<std::ptrdiff_t>(info->body),
                 take.begin() + static_cast<std::ptrdiff_t>(info->body + *info->size));
  putDouble(infoBody, 0x4489, std::max(0.0, durationMs));  // Duration, in TimecodeScale units
  Bytes infoEl;
  putElement(infoEl, kInfoId, infoBody);
  const auto tracksEl = r.bytes(tracks->start, tracks->body + *tracks->size);
  std::vector<Bytes> clusterEls;
  for (const ClusterSpan& c : clusters) {
    Bytes el;
    putId(el, kClusterId);
    putSize(el, c.childrenTo - c.childrenFrom);
    const auto children = r.bytes(c.childrenFrom, c.childrenTo);
    el.insert(el.end(), children.begin(), children.end());
    clusterEls.push_back(std::move(el));
  }
  // Positions count from the segment's body and are written eight bytes wide, so the sizes are known
  // before the positions are: the seek head, the info, the tracks and the cues, then the clusters.
  auto cues = [&](const std::vector<std::uint64_t>& positions) {
    Bytes body;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      Bytes place;
      putUint(place, 0xF7, 1);  // CueTrack
      putUint8Bytes(place, 0xF1, positions[i]);  // CueClusterPosition
      Bytes point;
      putUint(point, 0xB3, clusters[i].timeMs);  // CueTime
      putElement(point, 0xB7, place);  // CueTrackPositions
      putElement(body, 0xBB, point);  // CuePoint
    }
    Bytes el;
    putElement(el, kCuesId, body);
    return el;
  };
  auto seekHead = [&](std::uint64_t infoAt, std::uint64_t tracksAt, std::uint64_t cuesAt) {
    Bytes body = seekEntry(kInfoId, infoAt);
    for (const Bytes& e : {seekEntry(kTracksId, tracksAt), seekEntry(kCuesId, cuesAt)}) body.insert(body.end(), e.begin(), e.end());
    Bytes el;
    putElement(el, kSeekHeadId, body);
    return el;
  };
  // A first build with zeros gives the sizes, and the second build with the real positions comes
  // out equally long. Writing them with putUint instead would let a position change its own length
  // and shift everything behind it.
  std::vector<std::uint64_t> positions(clusters.size(), 0);
  const std::uint64_t seekSize = seekHead(0, 0, 0).size(), cuesSize = cues(positions).size();
  const std::uint64_t infoAt = seekSize, tracksAt = infoAt + infoEl.size(), cuesAt = tracksAt + tracksEl.size();
  std::uint64_t at = cuesAt + cuesSize;
  for (std::size_t i = 0; i < clusterEls.size(); ++i) {
    positions[i] = at;
    at += clusterEls[i].size();
  }
  Bytes out(take.begin(), take.begin() + static_cast<std::ptrdiff_t>(headerEnd));
  putId(out, kSegmentId);
  // By now `at` is just past the last cluster, which makes it the length of the segment's body.
  // How many bytes this size takes moves no position, as positions start counting after it.
  putSize(out, at);
  for (const Bytes& part : {seekHead(infoAt, tracksAt, cuesAt), infoEl}) out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), tracksEl.begin(), tracksEl.end());
  const Bytes cuesEl = cues(positions);
  out.insert(out.end(), cuesEl.begin(), cuesEl.end());
  for (const Bytes& c : clusterEls) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace tq::recording
