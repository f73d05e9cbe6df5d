// The render wrapper's own rules: export file names and extensions, and a mixdown request built
// from the screens' fields with app-file paths and defaults.
#include <gtest/gtest.h>

#include "audio/render_wrapper.h"

using namespace tq::audio;

namespace {

// Illegal characters in a row become one dash, so the four between a and b in "a//\\:b" give
// "a-b". An empty or blank name falls back to "export", alac is written as .m4a, and the unknown
// "ogg" as .wav.
TEST(RenderWrapper, NamesExportFiles) {
  const struct {
    const char *folder, *name, *format, *uri;
  } cases[] = {
      {"x/", "a/b:c", "mp3", "x/a-b-c.mp3"},
      {"x/", "", "mp3", "x/export.mp3"},
      {"x/", "  ", "wav", "x/export.wav"},
      {"opfs://Documents/exports/", "a//\\:b", "alac", "opfs://Documents/exports/a-b.m4a"},
      {"f/", " My Song #1 ", "aiff", "f/My%20Song%20%231.aiff"},
      {"f/", "Café", "ogg", "f/Caf%C3%A9.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(exportOutUri(c.folder, c.name, c.format), c.uri) << c.name;
  EXPECT_EQ(EXPORT_FORMAT_EXT("m4a"), "m4a");
  EXPECT_EQ(EXPORT_FORMAT_EXT("wav"), "wav");
}

// A file URI inside Documents becomes an opfs URI and keeps its escapes, while one outside the
// app's folders becomes a plain decoded path, so "out%20put" turns into "out put". Without a take
// the path stays empty, the gains are 1 and the range is 0 to 0.
TEST(RenderWrapper, BuildsAMixdownRequestFromTheScreensFields) {
  MixdownFileRequest r;
  r.backingUris = {"file:///home/u/Documents/songs/a%20b.mp3", "opfs://Caches/x.wav"};
  r.outUri = "file:///tmp/out%20put.wav";
  const auto q = toMixdownRequest(r);
  EXPECT_EQ(q.backingPaths, (std::vector<std::string>{"opfs://Documents/songs/a%20b.mp3", "opfs://Caches/x.wav"}));
  EXPECT_EQ(q.takePath, "");
  EXPECT_EQ(q.backingGain, 1);
  EXPECT_EQ(q.takeGain, 1);
  EXPECT_EQ(q.startSec, 0);
  EXPECT_EQ(q.endSec, 0);
  EXPECT_EQ(q.outPath, "/tmp/out put.wav");
  r.takeUri = "file:///tmp/take.wav";
  r.takeGain = 0.5;
  r.endSec = 3;
  const auto t = toMixdownRequest(r);
  EXPECT_EQ(t.takePath, "/tmp/take.wav");
  EXPECT_EQ(t.takeGain, 0.5);
  EXPECT_EQ(t.endSec, 3);
}

}  // namespace
