/*
 * Parses a small convolutional network from bytes and runs it to give four stem shares per band
 * and frame. parse refuses input that is short, overlong, out of range or not finite, and masks
 * relies on that when it indexes and divides. masks turns magnitudes into normalised log band
 * levels, passes them through an input layer, dilated residual layers and an output layer, and
 * ends in a softmax. The convolutions are unpadded, so the result is radius_ frames shorter at
 * both ends. masks writes to its own locals alone, so threads can share one network.
 */
#include "separation/network.h"

#include <Eigen/Core>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tq::separation {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;

// Output column t is bias plus the sum of taps[j] times input column t + j * dilation. Three taps
// at dilation 4 span 8 extra columns, so 100 frames in give 92 out. The input must have more
// columns than the span.
struct Network::Layer {
  int dilation = 1;
  std::vector<Matrix> taps;  // one out x in matrix per kernel tap
  Eigen::VectorXf bias;

  // A "valid" convolution over the columns (frames) of x.
  Matrix apply(const Matrix& x) const {
    const Eigen::Index span = static_cast<Eigen::Index>(taps.size() - 1) * dilation;
    const Eigen::Index cols = x.cols() - span;
    Matrix y = bias.replicate(1, cols);
    for (std::size_t j = 0; j < taps.size(); ++j)
      y.noalias() += taps[j] * x.middleCols(static_cast<Eigen::Index>(j) * dilation, cols);
    return y;
  }
};

namespace {

constexpr char kNetworkMagic[8] = {'T', 'Q', 'S', 'N', 'E', 'T', '0', '1'};

// Widens a 16-bit float by moving its fields: the exponent bias goes from 15 to 127, hence the
// 112, and the mantissa from 10 bits to 23. 0x3c00 has exponent 15, which becomes 127 and gives
// 1.0.
float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff, bits;
  if (exponent == 0x1f) {
    // Infinity and NaN survive the conversion, so the finite check in parse can catch them.
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    // Shifts until the implied leading bit appears, lowering the exponent to match. The smallest
    // value, 0x0001, takes ten shifts to exponent 103, which is 2^-24.
    exponent = 113;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
  }
  return std::bit_cast<float>(bits);
}

// Little-endian fields read in order; any read past the end marks the whole read as failed.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && at_ == size_; }
  // Checks for n bytes without consuming them. at_ stays within size_, so the subtraction cannot
  // wrap, as at_ + n could.
  bool take(std::size_t n) {
    if (!ok_ || size_ - at_ < n) return ok_ = false;
    return true;
  }
  // Gives 0 once reading has failed, so a caller can read several fields and test ok() afterwards.
  std::int32_t i32() {
    if (!take(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at_ + static_cast<std::size_t>(i)];
    at_ += 4;
    return static_cast<std::int32_t>(v);
  }
  float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(i32())); }
  float f16() {
    if (!take(2)) return 0;
    auto v = static_cast<std::uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return halfToFloat(v);
  }
  // Compares from the start of the data, not from at_, so it has to be the first read.
  bool magic() {
    if (!take(sizeof kNetworkMagic) || std::memcmp(data_, kNetworkMagic, sizeof kNetworkMagic) != 0) return ok_ = false;
    at_ += sizeof kNetworkMagic;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
  bool ok_ = true;
};

}  // namespace

Network::Network() = default;
Network::~Network() = default;

Result<std::shared_ptr<const Network>> Network::parse(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  std::shared_ptr<Network> net(new Network);
  if (!in.magic()) return fail("model_load");
  net->bands_ = in.i32();
  net->hidden_ = in.i32();
  const int kernel = in.i32(), residual = in.i32();
  net->fftSize_ = in.i32();
  net->hop_ = in.i32();
  const int bins = net->fftSize_ / 2 + 1;
  // These limits also bound the allocations below. An odd kernel has a centre tap and so reaches
  // equally far to both sides.
  if (!in.ok() || net->bands_ < 1 || net->bands_ > 4096 || net->hidden_ < 1 || net->hidden_ > 4096 || kernel < 1 ||
      kernel > 15 || kernel % 2 == 0 || residual < 0 || residual > 16 || net->fftSize_ < 256 ||
      net->fftSize_ > 65536 || net->hop_ < 1 || net->bands_ > bins)
    return fail("model_load");
  std::vector<int> dilations;
  // Frames lost per side: half the input kernel plus one dilation for each three-tap residual
  // layer. A kernel of 5 with dilations 1, 2 and 4 gives 2 + 7 = 9.
  net->radius_ = kernel / 2;
  for (int i = 0; i < residual; ++i) {
    dilations.push_back(in.i32());
    if (dilations.back() < 1 || dilations.back() > 256) return fail("model_load");
    net->radius_ += dilations.back();
  }
  net->floor_ = in.f32();
  for (int b = 0; b <= net->bands_; ++b) net->edges_.push_back(in.i32());
  // Strictly rising edges from 0 to bins give every band at least one bin, so masks never divides
  // by zero. A positive floor keeps its logarithm finite in silence.
  if (!in.ok() || !(net->floor_ > 0) || !std::isfinite(net->floor_) || net->edges_.front() != 0 ||
      net->edges_.back() != bins || !std::is_sorted(net->edges_.begin(), net->edges_.end(), std::less_equal<>()) ||
      std::adjacent_find(net->edges_.begin(), net->edges_.end()) != net->edges_.end())
    return fail("model_load");

  const int features = 2 * net->bands_;
  for (auto* v : {&net->mean_, &net->invStd_})
    for (int i = 0; i < features; ++i) v->push_back(in.f32());
  struct Shape {
    int out, in, kernel, dilation;
  };
  std::vector<Shape> shapes = {{net->hidden_, features, kernel, 1}};
  for (int d : dilations) shapes.push_back({net->hidden_, net->hidden_, 3, d});
  shapes.push_back({4 * net->bands_, net->hidden_, 1, 1});
  bool finite = true;
  // The bytes for the weights are checked before the matrices are allocated, so a short file
  // cannot claim a lot of memory. A bias cut short reads as zeros and fails atEnd after the loop.
  for (const Shape& s : shapes) {
    // weights as the trainer stores them: [out][in][tap]
    if (!in.take(static_cast<std::size_t>(s.out) * static_cast<std::size_t>(s.in) * static_cast<std::size_t>(s.kernel) * 2))
      return fail("model_load");
    Layer layer;
    layer.dilation = s.dilation;
    layer.taps.assign(static_cast<std::size_t>(s.kernel), Matrix(s.out, s.in));
    for (int o = 0; o < s.out; ++o)
      for (int i = 0; i < s.in; ++i)
        for (int j = 0; j < s.kernel; ++j) layer.taps[static_cast<std::size_t>(j)](o, i) = in.f16();
    layer.bias.resize(s.out);
    for (int o = 0; o < s.out; ++o) layer.bias(o) = in.f16();
    for (const Matrix& tap : layer.taps) finite = finite && tap.allFinite();
    finite = finite && layer.bias.allFinite();
    net->layers_.push_back(std::move(layer));
  }
  for (float v : net->mean_) finite = finite && std::isfinite(v);
  for (float v : net->invStd_) finite = finite && std::isfinite(v);
  if (!in.atEnd() || !finite) return fail("model_load");
  return std::shared_ptr<const Network>(std::move(net));
}

// Returns shares laid out as [frame][stem][band], where frame 0 stands for input frame radius_. A
// channel pointer leads to `frames` rows of one magnitude per bin. Too few frames, or no channels,
// give an empty vector.
std::vector<float> Network::masks(const std::vector<const float*>& channelMagnitudes, int frames) const {
  const int bins = edges_.back(), outFrames = frames - 2 * radius_;
  if (outFrames <= 0 || channelMagnitudes.empty()) return {};
  Matrix x(2 * bands_, frames);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) {
      // A mono song feeds its one channel to both halves of the features; channels past the second
      // are ignored.
      const float* mag = channelMagnitudes[std::min<std::size_t>(static_cast<std::size_t>(c), channelMagnitudes.size() - 1)] +
                         static_cast<std::size_t>(f) * static_cast<std::size_t>(bins);
      for (int b = 0; b < bands_; ++b) {
        const int lo = edges_[static_cast<std::size_t>(b)], hi = edges_[static_cast<std::size_t>(b) + 1];
        float total = 0;
        for (int k = lo; k < hi; ++k) total += mag[k];
        const int row = c * bands_ + b;
        const float v = std::log(total / static_cast<float>(hi - lo) + floor_);
        x(row, f) = (v - mean_[static_cast<std::size_t>(row)]) * invStd_[static_cast<std::size_t>(row)];
      }
    }

  Matrix h = layers_.front().apply(x).cwiseMax(0.0f);
  for (std::size_t l = 1; l + 1 < layers_.size(); ++l) {
    // The unpadded layer drops d frames at both ends, so the skip path is cropped by d to line up
    // with it frame for frame.
    const Eigen::Index d = layers_[l].dilation, cols = h.cols() - 2 * d;
    Matrix next = h.middleCols(d, cols) + layers_[l].apply(h).cwiseMax(0.0f);
    h = std::move(next);
  }
  Matrix logits = layers_.back().apply(h);  // (4 * bands) x outFrames, column-major

  std::vector<float> out(static_cast<std::size_t>(logits.size()));
  const auto B = static_cast<std::size_t>(bands_);
  for (Eigen::Index f = 0; f < logits.cols(); ++f) {
    const float* column = logits.col(f).data();
    float* dest = &out[static_cast<std::size_t>(f) * 4 * B];
    for (std::size_t b = 0; b < B; ++b) {
      // Softmax over the four stems. With the largest logit taken off, the biggest term is exp(0)
      // = 1, so nothing overflows and total is at least 1; exp(100) would not fit a float.
      float top = -std::numeric_limits<float>::infinity();
      for (std::size_t s = 0; s < 4; ++s) top = std::max(top, column[s * B + b]);
      float e[4], total = 0;
      for (std::size_t s = 0; s < 4; ++s) total += e[s] = std::exp(column[s * B + b] - top);
      for (std::size_t s = 0; s < 4; ++s) dest[s * B + b] = e[s] / total;
    }
  }
  return out;
}

}  // namespace tq::separation
