// Weights files: what the network accepts, what it refuses, and the model file that carries it.

#include "separation/network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "separation/model.h"
#include "separation/separation.h"

namespace tq::separation {
namespace {

namespace fs = std::filesystem;

// A small network of our own in the trainer's layout: kernel-3 input, residual layers of the given
// dilations, weights drawn from a few exact half-precision values.
struct Tiny {
  int fftSize = 4096, hop = 1024, kernel = 3, hidden = 4;
  std::vector<int> dilations = {1, 2};
  // Neighbouring edges bound one band, so these nine make eight bands. The last is the bin count
  // of the transform, 4096 / 2 + 1 = 2049; a test that changes fftSize has to change the edges
  // with it.
  std::vector<int> edges = {0, 4, 16, 64, 128, 256, 512, 1024, 2049};
  std::uint16_t poison = 0;  // when set, the first weight takes these half-precision bits

  // Writes the magic, six sizes, the dilations, one float, the band edges, two float arrays of two
  // values per band, and then the layers as half-precision values. Counts are derived from the
  // fields, so a changed field still gives a file whose length agrees with its header. The
  // defaults give 208 bytes before the layers and 920 in them.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    auto i32 = [&](std::int32_t v) {
      // Low byte first, whatever the machine's own order: 4096 is written as 00 10 00 00. The
      // shift is done unsigned so that a negative value keeps its bit pattern.
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    };
    auto f32 = [&](float v) {
      std::int32_t bits;
      // Copies the bits of the float; a cast would convert its value to a whole number.
      std::memcpy(&bits, &v, 4);
      i32(bits);
    };
    const int bands = static_cast<int>(edges.size()) - 1;
    for (char c : std::string("TQSNET01")) out.push_back(static_cast<std::uint8_t>(c));
    for (int v : {bands, hidden, kernel, static_cast<int>(dilations.size()), fftSize, hop}) i32(v);
    for (int d : dilations) i32(d);
    f32(1e-3f);
    for (int e : edges) i32(e);
    for (int i = 0; i < 2 * bands; ++i) f32(2.0f);
    for (int i = 0; i < 2 * bands; ++i) f32(0.5f);
    const std::uint16_t halves[] = {0x0000, 0x3800, 0xb800, 0x3400, 0xb400, 0x3c00};
    std::size_t drawn = 0;
    auto layer = [&](int outs, int ins, int taps) {
      // One weight for each output, input and tap, then one more value per output. The input layer
      // has 4 * 16 * 3 + 4 = 196 values.
      for (int n = 0; n < outs * ins * taps + outs; ++n) {
        // The pick depends only on the running count, so repeated calls give the same bytes. The
        // poison replaces the very first value and no other.
        std::uint16_t h = poison && drawn == 0 ? poison : halves[(drawn * 7 + drawn / 3) % 6];
        ++drawn;
        out.push_back(static_cast<std::uint8_t>(h & 0xff));
        out.push_back(static_cast<std::uint8_t>(h >> 8));
      }
    };
    layer(hidden, 2 * bands, kernel);
    for (std::size_t d = 0; d < dilations.size(); ++d) layer(hidden, hidden, 3);
    // One output for each of the four stems in each band.
    layer(4 * bands, hidden, 1);
    return out;
  }
};

TEST(Network, ReadsAWholeWeightsFile) {
  auto bytes = Tiny{}.bytes();
  auto net = Network::parse(bytes.data(), bytes.size());
  ASSERT_TRUE(net) << net.reason();
  EXPECT_EQ((*net)->bands(), 8);
  // The frames of context needed on each side add up over the layers: a kernel of 3 reaches 1, and
  // the three-tap layers reach as far as their dilations, 1 and 2.
  EXPECT_EQ((*net)->radius(), 1 + 1 + 2);
  EXPECT_EQ((*net)->fftSize(), 4096);
  EXPECT_EQ((*net)->edges().back(), 2049);
}

TEST(Network, RefusesWeightsThatAreCutShortPaddedOrInconsistent) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto whole = Tiny{}.bytes();
  auto padded = whole;
  padded.push_back(0);
  auto badMagic = whole;
  // Turns the magic TQSNET01 into TQSNET91 and leaves the length as it was.
  badMagic[6] = '9';
  // Each row breaks one rule. The rows built from Tiny have layer sizes that fit their own header,
  // so a wrong length cannot be what gets them refused.
  const Case cases[] = {
      {"cut short", {whole.begin(), whole.end() - 1}},
      {"a byte too many", padded},
      {"another magic", badMagic},
      {"empty", {}},
      {"bands beyond the bins", Tiny{.edges = {0, 100, 2050}}.bytes()},
      {"bands out of order", Tiny{.edges = {0, 100, 100, 2049}}.bytes()},
      {"bands not from bin 0", Tiny{.edges = {1, 100, 2049}}.bytes()},
      {"an even kernel", Tiny{.kernel = 4}.bytes()},
      {"a zero dilation", Tiny{.dilations = {1, 0}}.bytes()},
      {"a weight that is not a number", Tiny{.poison = 0x7e00}.bytes()},
      {"an infinite weight", Tiny{.poison = 0x7c00}.bytes()},
  };
  for (const auto& c : cases) {
    auto net = Network::parse(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(net) << c.what;
    EXPECT_EQ(net.reason(), "model_load") << c.what;
  }
}

TEST(Network, MasksOfEveryBandSumToOne) {
  auto bytes = Tiny{}.bytes();
  auto net = *Network::parse(bytes.data(), bytes.size());
  const int frames = 20, bins = 2049;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> level(0, 50);
  std::vector<float> left(static_cast<std::size_t>(frames * bins)), right(left.size());
  for (auto* v : {&left, &right})
    for (float& x : *v) x = level(rng);
  // The same network takes two channels or one, each as frames * bins magnitudes.
  for (const std::vector<const float*>& channels : {std::vector<const float*>{left.data(), right.data()},
                                                     std::vector<const float*>{left.data()}}) {
    auto masks = net->masks(channels, frames);
    // Frames without full context on both sides get no mask, so 20 frames with a radius of 4 leave
    // 12.
    const std::size_t outFrames = frames - 2 * static_cast<std::size_t>(net->radius());
    ASSERT_EQ(masks.size(), outFrames * 4 * 8);
    for (std::size_t f = 0; f < outFrames; ++f)
      for (std::size_t b = 0; b < 8; ++b) {
        float total = 0;
        for (std::size_t s = 0; s < 4; ++s) {
          // Masks are laid out by frame, then stem, then band: frame 1, stem 2, band 3 is at (1 *
          // 4 + 2) * 8 + 3 = 51.
          float m = masks[(f * 4 + s) * 8 + b];
          EXPECT_TRUE(m >= 0 && m <= 1) << m;
          total += m;
        }
        EXPECT_NEAR(total, 1.0f, 1e-6f);
      }
  }
}

class ModelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: ctest runs the tests of this fixture in parallel processes.
    dir = fs::path(::testing::TempDir()) /
          ("stems-model-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ModelFile, CarriesTheNetworkAtItsPaddedSize) {
  ASSERT_TRUE(writeModel(dir / "with.bin", Params{}, Tiny{}.bytes()));
  ASSERT_TRUE(writeModel(dir / "without.bin", Params{}));
  // Tiny's weights take only 1128 bytes, so the file reaches this size through padding.
  EXPECT_EQ(fs::file_size(dir / "with.bin"), kStemsModelBytes);
  auto with = loadModel(dir / "with.bin");
  auto without = loadModel(dir / "without.bin");
  ASSERT_TRUE(with && without);
  ASSERT_TRUE(with->network);
  EXPECT_EQ(with->network->bands(), 8);
  // A model without weights is still valid and loads with no network.
  EXPECT_FALSE(without->network);
}

TEST_F(ModelFile, RefusesANetworkForAnotherTransformOrOneCutShort) {
  // These weights agree with themselves, as 2048 / 2 + 1 = 1025, but not with the transform in
  // Params. The mismatch is already refused on writing.
  auto written = writeModel(dir / "other.bin", Params{}, Tiny{.fftSize = 2048, .edges = {0, 8, 1025}}.bytes());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.reason(), "model_load");

  ASSERT_TRUE(writeModel(dir / "whole.bin", Params{}, Tiny{}.bytes()));
  // Leaves the header whole and keeps 100 of the 1128 bytes of weights.
  fs::resize_file(dir / "whole.bin", kNetworkOffset + 100);
  auto cut = loadModel(dir / "whole.bin");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.reason(), "model_load");

  // a header that announces weights in a file too short to hold even the header's page
  std::ofstream(dir / "short.bin") << encodeParams(Params{}, 100);
  EXPECT_FALSE(loadModel(dir / "short.bin"));
}

}  // namespace
}  // namespace tq::separation
