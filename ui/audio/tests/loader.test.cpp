// Loading: private-file paths through the resolver, retries with their waits, one warning per path,
// decoding at the context rate, the probe and the MIME table.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "audio/engine.h"
#include "audio/loader.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;

namespace {

// The resolver joins the parts onto the temp directory without checking them, so a refused path in
// these tests was refused by the loader itself. The wait callback only records its milliseconds,
// which lets the retry tests run without real delays. Both callbacks and the resolver capture
// `this`, so a rig must stay where it was built, and `loader` is declared last so that everything
// its callbacks touch outlives it.
struct LoaderRig {
  TempDir dir{"tq-loader"};
  std::vector<std::string> warnings;
  std::vector<int> waits;
  std::function<void()> onWait;
  AudioLoader loader{[this](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
                       auto p = dir.path();
                       for (const auto& s : parts) p /= s;
                       return p;
                     },
                     [this](const std::string& w) { warnings.push_back(w); },
                     [this](int ms) {
                       waits.push_back(ms);
                       // Runs in the middle of a load, after the wait is recorded, so a test can
                       // change the disk between two attempts.
                       if (onWait) onWait();
                     }};
};

TEST(OpfsPath, DropsEmptyAndDotPartsAndRefusesParents) {
  EXPECT_EQ(*opfsPathParts("opfs://Documents//./takes/a.wav"), (std::vector<std::string>{"Documents", "takes", "a.wav"}));
  EXPECT_EQ(opfsPathParts("opfs://").reason(), "empty OPFS path");
  EXPECT_EQ(opfsPathParts("opfs://./").reason(), "empty OPFS path");
  EXPECT_EQ(opfsPathParts("opfs://Documents/../../etc/passwd").reason(), "invalid OPFS path");
}

TEST(MimeTable, TakesTheExtensionOfTheLastSegment) {
  // Case is ignored and anything from "?" or "#" on is cut before the extension is looked up. In
  // "dir.mp3/file" the dot belongs to a directory, so the path gets the default type.
  const std::pair<const char*, const char*> cases[] = {
      {"opfs://a/b/Song.MP3", "audio/mpeg"}, {"x.wav?v=2#t", "audio/wav"}, {"a.m4a", "audio/mp4"},
      {"a.aif", "audio/aiff"},               {"a.webm", "audio/webm"},      {"dir.mp3/file", "application/octet-stream"},
      {"notes.json", "application/json"},    {"", "application/octet-stream"}};
  for (const auto& [path, mime] : cases) EXPECT_EQ(mimeTypeForPath(path), mime) << path;
  // The trailing slash leaves an empty last segment, for which the name falls back to "file".
  EXPECT_EQ(audioFileName("opfs://a/b/"), "file");
  EXPECT_EQ(audioFileName("opfs://a/take.webm?x=1"), "take.webm");
}

TEST(AudioLoader, DecodesAPrivateFileAtTheContextRate) {
  LoaderRig rig;
  rig.dir.write("Documents/tone.wav", encodeWavBytes(sineChannels(1, 44100, 44100, 441), 44100));
  auto buf = rig.loader.loadAndDecode("opfs://Documents/./tone.wav", 48000);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->sampleRate, 48000);
  // 44100 frames at 44100 Hz last one second, which is 48000 frames at the context rate. The
  // margin of two leaves room for rounding at the ends of the resampled buffer.
  EXPECT_NEAR(static_cast<double>(buf->frames()), 48000, 2);
  // One second of a 441 Hz tone must still hold about 441 cycles after resampling. A buffer that
  // was padded or cut to the right length would miss this count.
  EXPECT_NEAR(zeroCrossings(buf->channels[0], 0, buf->frames()), 441, 2);
  const auto probe = rig.loader.probeAudio("opfs://Documents/tone.wav", 48000);
  ASSERT_TRUE(probe.has_value());
  EXPECT_NEAR(probe->durationSec, 1.0, 1e-3);
  EXPECT_EQ(probe->channels, 1);
  EXPECT_EQ(probe->mime, "audio/wav");
  EXPECT_TRUE(rig.waits.empty());
}

// The program's resolver maps private paths through the file layer, so the engine reads nothing
// through a link the file layer would refuse.
TEST(AudioLoader, AResolverOverThePrivateFilesReadsNothingThroughALink) {
  TempDir dir{"tq-loader-links"};
  webview::PrivateFileSystem files{dir.path()};
  dir.write("outside/secret.wav", encodeWavBytes(sineChannels(1, 8000, 8000, 441), 8000));
  dir.write("Documents/real/tone.wav", encodeWavBytes(sineChannels(1, 8000, 8000, 441), 8000));
  // The link's target also lies under the root, so the refusal is about the link itself and not
  // about leaving the root.
  std::filesystem::create_directory_symlink(dir.path() / "outside", dir.path() / "Documents" / "link");
  std::vector<std::string> warnings;
  AudioLoader loader(
      [&files](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
        QStringList segments;
        for (const auto& part : parts) segments << QString::fromStdString(part);
        // The file layer's error is passed on as the resolver's own result, which is how "is a
        // link" ends up in the loader's warning.
        return files.hostPath(segments);
      },
      [&](const std::string& w) { warnings.push_back(w); }, [](int) {});
  EXPECT_EQ(loader.loadAndDecode("opfs://Documents/link/secret.wav", 48000, 0), nullptr);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is a link"), std::string::npos) << warnings[0];
  EXPECT_FALSE(loader.readFile("opfs://Documents/link/secret.wav").ok());
  // The same tone under a real directory loads, so the failure above can't come from the format or
  // the rate.
  EXPECT_NE(loader.loadAndDecode("opfs://Documents/real/tone.wav", 48000, 0), nullptr);
}

TEST(AudioLoader, RetriesTwiceWithGrowingWaitsThenSucceeds) {
  LoaderRig rig;
  rig.onWait = [&] {
    // The wait is recorded before this hook runs, so a size of 2 means the second wait. The file
    // is therefore missing for attempts one and two and present for the third.
    if (rig.waits.size() == 2) rig.dir.write("late.wav", encodeWavBytes(sineChannels(2, 4800, 48000, 100), 48000));
  };
  auto buf = rig.loader.loadAndDecode("opfs://late.wav", 48000);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(rig.waits, (std::vector<int>{120, 240}));
  EXPECT_EQ(buf->numberOfChannels(), 2);
}

TEST(AudioLoader, GivesUpAfterThreeAttemptsAndWarnsOncePerPath) {
  LoaderRig rig;
  EXPECT_EQ(rig.loader.loadAndDecode("opfs://missing.wav", 48000), nullptr);
  // Three attempts have two waits between them, and none follows the last failure.
  EXPECT_EQ(rig.waits, (std::vector<int>{120, 240}));
  // The second load fails again but must stay silent, because this path has already been warned
  // about.
  EXPECT_EQ(rig.loader.loadAndDecode("opfs://missing.wav", 48000), nullptr);
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_EQ(rig.warnings[0], "[tarvello-audio.web] could not load audio \"opfs://missing.wav\" — file not found");
}

TEST(AudioLoader, BrokenFileGetsTheFailureNotACrash) {
  LoaderRig rig;
  rig.dir.write("broken.mp3", Bytes(5000, 0x5a));
  EXPECT_EQ(rig.loader.loadAndDecode("opfs://broken.mp3", 48000), nullptr);
  // The probe fails on the same bytes without adding a warning, so the count below stays at 1 for
  // both calls.
  EXPECT_FALSE(rig.loader.probeAudio("opfs://broken.mp3", 48000).has_value());
  ASSERT_EQ(rig.warnings.size(), 1u);
  EXPECT_NE(rig.warnings[0].find("could not load audio \"opfs://broken.mp3\" — "), std::string::npos);
  EXPECT_TRUE(rig.waits.empty());  // read fine: no retry for a decode failure
}

TEST(AudioLoader, WithoutAResolverPrivateFilesAreUnavailable) {
  AudioLoader loader({}, {}, [](int) {});
  EXPECT_EQ(loader.readFile("opfs://a.wav").reason(), "OPFS unavailable");
  EXPECT_EQ(loader.readFile("https://example.invalid/a.mp3").reason(), "unsupported address");
}

TEST(AudioLoader, ReadsDataUrls) {
  LoaderRig rig;
  const Bytes wav = encodeWavBytes(sineChannels(1, 4800, 48000, 300), 48000);
  const std::string url = "data:audio/wav;base64," + base64Encode(wav);
  EXPECT_EQ(*rig.loader.readFile(url), wav);
  auto buf = rig.loader.loadAndDecode(url, 48000);
  ASSERT_NE(buf, nullptr);
  // The source is already at 48000 Hz, so the frame count must match exactly, with no margin for
  // resampling.
  EXPECT_EQ(buf->frames(), 4800u);
  // Without ";base64" the body is percent-decoded. Only the first comma separates header from
  // body, so the encoded one stays part of the data.
  EXPECT_EQ(*rig.loader.readFile("data:text/plain,a%20b%2Cc"), (Bytes{'a', ' ', 'b', ',', 'c'}));
  // An empty body is a valid URL and gives zero bytes, while "data:" without a comma is an error.
  EXPECT_EQ(*rig.loader.readFile("data:,"), Bytes{});
  for (const char* bad : {"data:audio/wav;base64,@@@@", "data:audio/wav;base64", "data:"})
    EXPECT_EQ(rig.loader.readFile(bad).reason(), "invalid data URL") << bad;
  EXPECT_TRUE(rig.waits.empty());
}

TEST(AudioLoader, ReadsTheAppsOwnAssetsByTheirUrl) {
  LoaderRig rig;
  const Bytes click = encodeWavBytes(sineChannels(1, 480, 48000, 1000), 48000);
  std::vector<std::string> asked;
  rig.loader.setAssetReader([&](std::string_view key) -> Result<Bytes> {
    // Records each key before the lookup, so misses are counted as well as hits.
    asked.emplace_back(key);
    if (key == "/assets/sounds/click.wav") return click;
    return tq::fail("asset not found: " + std::string(key));
  });
  EXPECT_EQ(*rig.loader.readFile("tarvello://app/assets/sounds/click.wav"), click);
  EXPECT_EQ(*rig.loader.readFile("tarvello://app/assets/sounds/click.wav?v=3#x"), click);
  // "%63" is an escaped "c". It has to be decoded before the reader is asked, since the reader
  // compares plain keys.
  EXPECT_EQ(*rig.loader.readFile("tarvello://app/assets/sounds/%63lick.wav"), click);
  EXPECT_EQ(rig.loader.readFile("tarvello://app/assets/sounds/none.wav").reason(),
            "asset not found: /assets/sounds/none.wav");
  EXPECT_EQ(rig.loader.readFile("tarvello://elsewhere/assets/sounds/click.wav").reason(), "unsupported address");
  // Three hits and one miss reached the reader. The address with another host was refused before
  // the reader was called, so it adds nothing.
  EXPECT_EQ(asked.size(), 4u);
  AudioLoader bare({}, {}, [](int) {});
  EXPECT_EQ(bare.readFile("tarvello://app/assets/sounds/click.wav").reason(), "assets unavailable");
}

TEST(AudioLoader, WritesPrivateFilesReplacingTheirContent) {
  LoaderRig rig;
  // Nothing in the test creates "Caches/renders", so the write has to make the missing directories
  // itself.
  ASSERT_TRUE(rig.loader.writeFile("opfs://Caches/renders/a.bin", Bytes{1, 2, 3}).ok());
  // One byte replaces three. If the old content were not cut off, the file would read back as 9,
  // 2, 3.
  ASSERT_TRUE(rig.loader.writeFile("opfs://Caches/renders/a.bin", Bytes{9}).ok());
  EXPECT_EQ(*rig.loader.readFile("opfs://Caches/renders/a.bin"), Bytes{9});
  EXPECT_EQ(*rig.loader.readFile("file://" + (rig.dir.path() / "Caches/renders/a.bin").string()), Bytes{9});
  // The rig's resolver would join ".." without complaint and the file would land beside the temp
  // directory, so the loader has to refuse the path before anything is written. The next check
  // looks for the file in exactly that place.
  EXPECT_FALSE(rig.loader.writeFile("opfs://../escape.bin", Bytes{1}).ok());
  EXPECT_FALSE(std::filesystem::exists(rig.dir.path().parent_path() / "escape.bin"));
}

}  // namespace
