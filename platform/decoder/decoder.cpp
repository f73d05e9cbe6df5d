#include "decoder/decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace tq::decoder {

namespace {

// Far above a frame, a packet or a cover picture of any real file.
constexpr std::size_t kMaxFfmpegAllocBytes = std::size_t{128} << 20;

// The rate the memory limit of a decode is counted at.
constexpr double kBudgetRate = 48'000;

bool usableRate(double hz) { return hz >= kMinSampleRate && hz <= kMaxSampleRate; }

std::string rateRefusal(double hz) {
  return "unsupported sample rate (" + std::to_string(static_cast<long long>(hz)) + " Hz; audio files carry " +
         std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
}

std::string channelRefusal(int channels) {
  return "unsupported channel count (" + std::to_string(channels) + "; audio files carry 1 to " +
         std::to_string(kMaxChannels) + ")";
}

std::string lengthRefusal(double maxSeconds) {
  return "audio longer than " + std::to_string(static_cast<long long>(maxSeconds)) + " s";
}

struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::int64_t pos = 0;

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const auto left = static_cast<std::int64_t>(r->bytes.size()) - r->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buf, r->bytes.data() + r->pos, static_cast<std::size_t>(n));
    r->pos += n;
    return n;
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<std::int64_t>(r->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: to = offset; break;
      case SEEK_CUR: to = r->pos + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return -1;
    }
    if (to < 0 || to > size) return -1;
    r->pos = to;
    return to;
  }
};

struct Resources {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Resources() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Converts every decoded frame to planar float at the output rate and the first frame's channel
// count. A frame whose rate, channel count or sample format differs from the one before (a chained
// MP3, a stream that switches to mono) gets a converter of its own, after the old one is drained.
class Converter {
 public:
  // At most `maxFrames` frames come out; more fails the conversion.
  Converter(Resources& r, DecodedAudio& out, int channels, int outRate, std::size_t maxFrames)
      : r_(r), out_(out), channels_(channels), outRate_(outRate), maxFrames_(maxFrames) {}

  Status push(const AVFrame* f) {
    const int inChannels = f->ch_layout.nb_channels;
    if (inChannels < 1 || inChannels > kMaxChannels || !usableRate(f->sample_rate)) return {};  // nothing usable
    if (!r_.swr || f->sample_rate != inRate_ || inChannels != inChannels_ || f->format != inFormat_) {
      if (auto s = flush(); !s.ok()) return s;
      swr_free(&r_.swr);
      AVChannelLayout in{}, outLayout{};
      if (inChannels == channels_) {
        // Same count: keep the channels as they are, no remix between layouts.
        in.order = AV_CHANNEL_ORDER_UNSPEC;
        in.nb_channels = inChannels;
        outLayout = in;
      } else {
        av_channel_layout_default(&in, inChannels);
        av_channel_layout_default(&outLayout, channels_);
      }
      const int rc = swr_alloc_set_opts2(&r_.swr, &outLayout, AV_SAMPLE_FMT_FLTP, outRate_, &in,
                                         static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      if (rc < 0 || !r_.swr || swr_init(r_.swr) < 0) return tq::fail("cannot convert this audio");
      inRate_ = f->sample_rate;
      inChannels_ = inChannels;
      inFormat_ = f->format;
    }
    return convert(const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
  }

  // The output passed the limit of frames.
  bool overLimit() const { return over_; }

  Status flush() {
    if (!r_.swr) return {};
    for (int i = 0; i < 64; ++i) {
      const auto before = out_.frames();
      if (auto s = convert(nullptr, 0); !s.ok()) return s;
      if (out_.frames() == before) break;
    }
    return {};
  }

 private:
  Status convert(const std::uint8_t** in, int inFrames) {
    const int cap = swr_get_out_samples(r_.swr, inFrames) + 32;
    if (cap <= 0) return {};
    // Refused before the room is made: what would come out already passes the limit.
    if (out_.frames() + static_cast<std::size_t>(cap) - 32 > maxFrames_) return overrun();
    for (auto& ch : scratch_) ch.resize(static_cast<std::size_t>(cap));
    std::uint8_t* outs[kMaxChannels];
    for (int c = 0; c < channels_; ++c) outs[c] = reinterpret_cast<std::uint8_t*>(scratch_[static_cast<std::size_t>(c)].data());
    const int got = swr_convert(r_.swr, outs, cap, in, inFrames);
    if (got < 0) return tq::fail("cannot convert this audio");
    for (int c = 0; c < channels_; ++c) {
      auto& dst = out_.channels[static_cast<std::size_t>(c)];
      const auto& src = scratch_[static_cast<std::size_t>(c)];
      dst.insert(dst.end(), src.begin(), src.begin() + got);
    }
    return out_.frames() > maxFrames_ ? overrun() : Status{};
  }
  Status overrun() {
    over_ = true;
    return tq::fail("longer than the limit");
  }
  Resources& r_;
  DecodedAudio& out_;
  int channels_;
  int outRate_;
  std::size_t maxFrames_;
  bool over_ = false;
  int inRate_ = 0;
  int inChannels_ = 0;
  int inFormat_ = -1;
  std::vector<std::vector<float>> scratch_ = std::vector<std::vector<float>>(static_cast<std::size_t>(channels_));
};

// AAC in an MP4 carries encoder padding after the last real sample; the container states the real
// length (its edit list), which the decoder's output runs past by up to one frame.
std::int64_t aacRealFrames(const AVFormatContext& format, const AVStream& stream, const AVCodecContext& codec,
                           int outRate) {
  if (codec.codec_id != AV_CODEC_ID_AAC || stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return -1;
  const std::string_view name = format.iformat && format.iformat->name ? format.iformat->name : "";
  if (name.find("mp4") == std::string_view::npos && name.find("mov") == std::string_view::npos) return -1;
  return av_rescale_q_rnd(stream.duration, stream.time_base, AVRational{1, outRate}, AV_ROUND_NEAR_INF);
}

}  // namespace

namespace {

Result<DecodedAudio> decodeWithin(std::span<const std::uint8_t> bytes, double targetRate, DecodeLimits limits,
                                  DecodeFailure& failure) {
  failure = DecodeFailure::unreadable;
  if (bytes.empty()) return tq::fail("empty audio data");
  failure = DecodeFailure::beyondLimits;
  if (targetRate != 0 && !usableRate(targetRate)) return tq::fail(rateRefusal(targetRate));
  if (!(limits.maxSeconds > 0)) return tq::fail(lengthRefusal(0));
  failure = DecodeFailure::unreadable;
  av_log_set_level(AV_LOG_QUIET);
  // A demuxer sizes some buffers from what the file says (a 344-byte WAV whose tag list claims 4 GB
  // had 2 GB allocated and zeroed): no single allocation of FFmpeg's may pass this.
  av_max_alloc(kMaxFfmpegAllocBytes);
  Resources r;
  MemoryReader reader{bytes, 0};
  constexpr int kIoSize = 64 * 1024;
  auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIoSize));
  if (!ioBuffer) return tq::fail("out of memory");
  r.io = avio_alloc_context(ioBuffer, kIoSize, 0, &reader, &MemoryReader::read, nullptr, &MemoryReader::seek);
  if (!r.io) {
    av_free(ioBuffer);
    return tq::fail("out of memory");
  }
  r.format = avformat_alloc_context();
  if (!r.format) return tq::fail("out of memory");
  r.format->pb = r.io;
  r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (int rc = avformat_open_input(&r.format, nullptr, nullptr, nullptr); rc < 0) {
    r.format = nullptr;  // freed by the failed open
    return tq::fail("unrecognised audio format (" + avError(rc) + ")");
  }
  if (avformat_find_stream_info(r.format, nullptr) < 0) return tq::fail("unreadable audio");
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return tq::fail("no audio stream");
  r.codec = avcodec_alloc_context3(codec);
  if (!r.codec) return tq::fail("out of memory");
  if (avcodec_parameters_to_context(r.codec, r.format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(r.codec, codec, nullptr) < 0)
    return tq::fail("cannot open the audio decoder");
  const int channels = r.codec->ch_layout.nb_channels;
  failure = DecodeFailure::beyondLimits;
  if (channels < 1 || channels > kMaxChannels) return tq::fail(channelRefusal(channels));
  if (!usableRate(r.codec->sample_rate)) return tq::fail(rateRefusal(r.codec->sample_rate));
  // A length the container states from its header (not one guessed from the bit rate) is refused
  // before anything is decoded.
  if (r.format->duration != AV_NOPTS_VALUE && r.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
      static_cast<double>(r.format->duration) / AV_TIME_BASE > limits.maxSeconds + 1)
    return tq::fail(lengthRefusal(limits.maxSeconds));
  failure = DecodeFailure::unreadable;

  DecodedAudio out;
  out.sourceSampleRate = r.codec->sample_rate;
  out.sampleRate = targetRate > 0 ? targetRate : r.codec->sample_rate;
  out.channels.resize(static_cast<std::size_t>(channels));
  // A twentieth of a second more: what the resampler lets out after the last input frame. The limit
  // is also one of memory: no more samples than that long in stereo at 48 kHz, however many channels
  // and however high the rate.
  const double seconds = limits.maxSeconds + 0.05;
  const auto maxFrames = static_cast<std::size_t>(
      std::min(seconds * out.sampleRate, seconds * kBudgetRate * 2 / static_cast<double>(channels)));
  Converter conv(r, out, channels, static_cast<int>(out.sampleRate), maxFrames);
  r.packet = av_packet_alloc();
  r.frame = av_frame_alloc();
  if (!r.packet || !r.frame) return tq::fail("out of memory");

  auto drain = [&]() -> Status {
    while (true) {
      const int rc = avcodec_receive_frame(r.codec, r.frame);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return tq::fail("corrupt audio data");
      auto s = conv.push(r.frame);
      av_frame_unref(r.frame);
      if (!s.ok()) return s;
    }
  };
  int badPackets = 0;
  auto tooLong = [&] { return out.frames() > maxFrames; };
  while (av_read_frame(r.format, r.packet) >= 0) {
    if (r.packet->stream_index == stream) {
      if (avcodec_send_packet(r.codec, r.packet) < 0) ++badPackets;  // a damaged packet is skipped
      if (auto s = drain(); !s.ok()) ++badPackets;
    }
    av_packet_unref(r.packet);
    if (tooLong() || conv.overLimit()) break;
  }
  if (tooLong() || conv.overLimit()) {
    failure = DecodeFailure::beyondLimits;
    return tq::fail(lengthRefusal(limits.maxSeconds));
  }
  avcodec_send_packet(r.codec, nullptr);
  (void)drain();
  const Status flushed = conv.flush();
  if (tooLong() || conv.overLimit()) {
    failure = DecodeFailure::beyondLimits;
    return tq::fail(lengthRefusal(limits.maxSeconds));
  }
  if (!flushed.ok()) return tq::fail(flushed.reason());
  if (const auto real = aacRealFrames(*r.format, *r.format->streams[stream], *r.codec, static_cast<int>(out.sampleRate));
      real > 0 && static_cast<std::size_t>(real) < out.frames())
    for (auto& ch : out.channels) ch.resize(static_cast<std::size_t>(real));
  if (out.frames() == 0) return tq::fail(badPackets > 0 ? "corrupt audio data" : "no audio in the file");
  return out;
}

}  // namespace

Result<DecodedAudio> decodeAudio(std::span<const std::uint8_t> bytes, double targetRate, DecodeLimits limits,
                                 DecodeFailure* failure) {
  DecodeFailure why = DecodeFailure::unreadable;
  auto decoded = decodeWithin(bytes, targetRate, limits, why);
  if (failure) *failure = why;
  return decoded;
}

}  // namespace tq::decoder
