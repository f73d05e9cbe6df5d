// Sharing several takes: staged names, renders of the items, files that are missing, and copies
// into the downloads folder that fail and are counted as failed rather than shared.
#include <gtest/gtest.h>

#include <map>

#include "recording/take_share.h"

using namespace tq;
using namespace tq::recording;

namespace {

// The wiring's lambdas capture this rig, so it must outlive the share. Renders go into the same
// map that reads look in, which lets a rendered take be read back by its address.
struct ShareRig {
  std::map<QString, QByteArray> files;  // address -> bytes
  std::vector<QString> rendered, released;
  std::map<QString, QByteArray> delivered;
  bool deliverFails = false;
  ShareWiring wiring(bool withRenderer = true) {
    ShareWiring w;
    if (withRenderer)
      w.render = [this](const StageItem& item, int, const QString& out, const QString& format, ShareWiring::Answer answer) {
        rendered.push_back(out);
        // A source that is not in the map answers with no address, and the share counts that take
        // as missing.
        if (!files.count(item.path)) return answer(std::nullopt);
        // The target path is part of the address, so two takes rendered to one format keep
        // separate entries. The bytes are the source's plus the format: "A" rendered to mp3 reads
        // back as "Amp3".
        const QString address = "data:audio/" + format + ";" + out;
        files[address] = files[item.path] + format.toUtf8();
        answer(address);
      };
    w.read = [this](const QString& address) -> Result<QByteArray> {
      if (!files.count(address)) return fail("missing");
      return files[address];
    };
    w.release = [this](const QString& address) { released.push_back(address); };
    w.deliver = [this](const QString& name, const QByteArray& bytes) -> std::optional<QString> {
      if (deliverFails) return std::nullopt;
      delivered[name] = bytes;
      return "/downloads/" + name;
    };
    return w;
  }
  ShareResult run(std::vector<StageItem> items, ShareWiring w, std::optional<QString> format) {
    ShareResult out;
    int calls = 0;
    std::vector<std::pair<int, int>> progress;
    // The callbacks hold references to locals, so the answer has to arrive before this function
    // returns. Counting the calls catches an answer that never comes as well as one given twice.
    shareManyFiles(std::move(items), std::move(w), std::move(format),
                   [&](int d, int t) { progress.emplace_back(d, t); }, [&](ShareResult r) { out = r, ++calls; });
    EXPECT_EQ(calls, 1);
    return out;
  }
};

}  // namespace

TEST(TakeShare, RendersEveryTakeUnderItsStagedNameIntoTheFormat) {
  ShareRig rig;
  rig.files["opfs://Documents/recordings/a.webm"] = "A";
  rig.files["opfs://Documents/recordings/b.webm"] = "B";
  // Both takes ask for the name N, so the second is staged as "N (2)". The mp3 passed for the
  // whole run wins over the m4a in each item.
  const auto r = rig.run({{"opfs://Documents/recordings/a.webm", "N", "m4a"}, {"opfs://Documents/recordings/b.webm", "N", "m4a"}},
                         rig.wiring(), QString("mp3"));
  EXPECT_TRUE(r.shared);
  EXPECT_EQ(r.staged, 2);
  EXPECT_EQ(r.missing, 0);
  EXPECT_EQ(rig.delivered.size(), 2u);
  EXPECT_EQ(rig.delivered["N.mp3"], "Amp3");
  EXPECT_EQ(rig.delivered["N (2).mp3"], "Bmp3");
  // The render target is percent-encoded, with %20 for the space and %28 and %29 for the brackets,
  // while the delivered name stays plain.
  EXPECT_EQ(rig.rendered, (std::vector<QString>{"opfs://Caches/exports/bulk/N.mp3", "opfs://Caches/exports/bulk/N%20%282%29.mp3"}));
  EXPECT_EQ(rig.released.size(), 2u);
}

TEST(TakeShare, CountsMissingFilesAndReportsCopiesThatFailed) {
  ShareRig rig;
  rig.files["opfs://Documents/recordings/a.mp3"] = "A";
  // Without a renderer a file already in the format is copied as it is; another one is missing.
  auto r = rig.run({{"opfs://Documents/recordings/a.mp3", "a", ""}, {"opfs://Documents/recordings/b.wav", "b", ""}},
                   rig.wiring(false), QString("mp3"));
  EXPECT_EQ(r.staged, 1);
  EXPECT_EQ(r.missing, 1);
  // Plain "A" rather than "Amp3" shows that no render took place.
  EXPECT_EQ(rig.delivered["a.mp3"], "A");
  // Every file gone: nothing staged.
  r = rig.run({{"opfs://Documents/recordings/gone.webm", "g", ""}}, rig.wiring(), QString("mp3"));
  EXPECT_FALSE(r.shared);
  EXPECT_EQ(r.staged, 0);
  EXPECT_EQ(r.missing, 1);
  // The copy into downloads fails: read but not shared.
  rig.deliverFails = true;
  r = rig.run({{"opfs://Documents/recordings/a.mp3", "a", ""}}, rig.wiring(), QString("mp3"));
  EXPECT_FALSE(r.shared);
  // Staged counts takes that could be read, so it stays 1 although nothing was delivered.
  EXPECT_EQ(r.staged, 1);
  EXPECT_EQ(r.failed, 1);
  // An empty list must still answer, since run expects exactly one call.
  EXPECT_FALSE(rig.run({}, rig.wiring(), std::nullopt).shared);
}
