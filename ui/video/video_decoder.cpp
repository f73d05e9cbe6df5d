/*
 * Opens a video file with FFmpeg, picks its best video stream and turns it into RGB pictures
 * stamped in seconds from the stream's start. Opening fixes the output size and the length of a
 * frame. After that, each request for a picture feeds packets to the codec until it yields one,
 * drops those that come too early and scales the first that remains. A seek only lands at or
 * before its target and notes it; the next request decodes forward to the exact place. Position
 * and codec state are kept without a lock, so calls must not overlap.
 */
#include "video/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace tq::video {

struct VideoDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int stream = -1;
  AVRational timeBase{1, 1};
  std::int64_t startPts = 0;
  bool drained = false;  // the decoder was told the packets ended
  // Also runs when opening fails halfway, with some members still null, which these release
  // functions accept.
  ~Impl() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

namespace {

// Shrinks to fit the box and keeps the proportions, but does not enlarge: 1920x1080 in a box of
// 320x320 has k = 1/6 and becomes 320x180. A source that already fits keeps its size, even an odd
// one.
QSize fitted(QSize source, QSize box) {
  if (source.width() <= box.width() && source.height() <= box.height()) return source;
  const double k = std::min(double(box.width()) / source.width(), double(box.height()) / source.height());
  // Even sizes keep the scaler's chroma steps whole.
  return {std::max(2, int(std::lround(source.width() * k / 2)) * 2), std::max(2, int(std::lround(source.height() * k / 2)) * 2)};
}

}  // namespace

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const QString& path, QSize fit) {
  auto d = std::make_unique<Impl>();
  const QByteArray file = path.toLocal8Bit();
  if (avformat_open_input(&d->format, file.constData(), nullptr, nullptr) < 0) {
    d->format = nullptr;
    return tq::fail("the video could not be opened");
  }
  if (avformat_find_stream_info(d->format, nullptr) < 0) return tq::fail("the video could not be read");
  const AVCodec* codec = nullptr;
  d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d->stream < 0 || !codec) return tq::fail("the file holds no video we can show");
  AVStream* st = d->format->streams[d->stream];
  d->codec = avcodec_alloc_context3(codec);
  if (!d->codec || avcodec_parameters_to_context(d->codec, st->codecpar) < 0) return tq::fail("the video could not be read");
  // The codec reads this when it is opened, so it has to be set before avcodec_open2.
  d->codec->thread_count = 2;
  if (avcodec_open2(d->codec, codec, nullptr) < 0) return tq::fail("the video's codec could not be opened");
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->packet || !d->frame) return tq::fail("out of memory");
  d->timeBase = st->time_base;
  // Times count from the stream's own first timestamp, so a stream that starts at 1.4 s still
  // begins at 0 for the caller.
  d->startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  if (d->codec->width <= 0 || d->codec->height <= 0) return tq::fail("the video has no picture size");
  std::unique_ptr<VideoDecoder> out(new VideoDecoder(std::move(d)));
  // The local d was moved from just above, so the rest goes through out->d_; st stays valid
  // because the format context owns it.
  out->out_ = fitted({out->d_->codec->width, out->d_->codec->height}, fit);
  const AVRational rate = av_guess_frame_rate(out->d_->format, st, nullptr);
  // A rate of 30000/1001 gives a frame of about 0.0334 s; an unknown rate leaves the initial
  // value.
  if (rate.num > 0 && rate.den > 0) out->frameSec_ = double(rate.den) / rate.num;
  return out;
}

std::optional<double> VideoDecoder::durationSec() const {
  const AVStream* st = d_->format->streams[d_->stream];
  // The stream's length is in its own time base, the container's in AV_TIME_BASE units. The
  // container's is second choice, as it can follow a longer audio track.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(d_->timeBase);
  if (d_->format->duration != AV_NOPTS_VALUE && d_->format->duration > 0) return double(d_->format->duration) / AV_TIME_BASE;
  return std::nullopt;
}

// Asks the codec for a picture first and feeds it only when it wants more, since one packet may
// give no picture or several. An empty result means the end, a codec error or a failed scaler; the
// caller cannot tell which.
std::optional<VideoFrame> VideoDecoder::decodeOne(double lateBefore) {
  for (;;) {
    const int got = avcodec_receive_frame(d_->codec, d_->frame);
    if (got == 0) {
      std::int64_t pts = d_->frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = d_->frame->pts;
      const double sec = pts == AV_NOPTS_VALUE ? 0 : (pts - d_->startPts) * av_q2d(d_->timeBase);
      // Strictly late only: the last picture stays the one of the stream's end.
      const bool late = sec + frameSec_ + 1e-6 < lateBefore;
      // Dropping comes before scaling, so a skipped picture costs only its decoding. At 25
      // pictures a second, a seek to 1.00 drops the picture at 0.96, which ends at 1.00, and keeps
      // the one at 1.00.
      if (late || (skipBefore_ >= 0 && sec + frameSec_ <= skipBefore_ + 1e-6)) {
        av_frame_unref(d_->frame);
        continue;
      }
      skipBefore_ = -1;
      // Reuses the scaler while size and format stay the same and builds a new one if they change
      // in mid-stream; the output size stays out_.
      d_->scaler = sws_getCachedContext(d_->scaler, d_->frame->width, d_->frame->height, AVPixelFormat(d_->frame->format),
                                        out_.width(), out_.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!d_->scaler) {
        av_frame_unref(d_->frame);
        return std::nullopt;
      }
      QImage image(out_, QImage::Format_RGB32);
      // Both RGB32 formats are 32-bit pixels in native byte order, so the scaler writes straight
      // into the image, using Qt's own line length.
      std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
      int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
      sws_scale(d_->scaler, d_->frame->data, d_->frame->linesize, 0, d_->frame->height, planes, strides);
      av_frame_unref(d_->frame);
      return VideoFrame{std::max(0.0, sec), std::move(image)};
    }
    if (got == AVERROR_EOF) return std::nullopt;
    if (got != AVERROR(EAGAIN)) return std::nullopt;
    if (d_->drained) return std::nullopt;
    // The decoder wants more: the next packet of our stream, or the end.
    bool fed = false;
    while (!fed) {
      if (av_read_frame(d_->format, d_->packet) < 0) {
        // An empty packet makes the codec give out the pictures it still holds for reordering
        // before it reports the end. A read error is treated as the end too.
        avcodec_send_packet(d_->codec, nullptr);
        d_->drained = true;
        fed = true;
        break;
      }
      if (d_->packet->stream_index == d_->stream) {
        avcodec_send_packet(d_->codec, d_->packet);  // a damaged packet is skipped
        fed = true;
      }
      av_packet_unref(d_->packet);
    }
  }
}

std::optional<VideoFrame> VideoDecoder::next(double lateBefore) { return decodeOne(lateBefore); }

// Goes back to a point at or before the target, usually a key frame, because decoding cannot start
// just anywhere. In a time base of 1/16384 s, 2.5 s is 40960 ticks after startPts. A negative or
// non-finite time counts as 0.
void VideoDecoder::seek(double sec) {
  sec = std::max(0.0, std::isfinite(sec) ? sec : 0.0);
  const auto target = d_->startPts + std::int64_t(std::floor(sec / av_q2d(d_->timeBase)));
  av_seek_frame(d_->format, d_->stream, target, AVSEEK_FLAG_BACKWARD);
  // Drops pictures from the old place and lets a codec that had reached its end take packets
  // again.
  avcodec_flush_buffers(d_->codec);
  d_->drained = false;
  skipBefore_ = sec;
}

}  // namespace tq::video
