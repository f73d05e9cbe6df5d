/*
 * Follows files handed to the app until they are dealt with. Batches wait in an ExternalFileQueue,
 * its handler gets one batch at a time, and ExternalFileRouter answers the files by kind: scores,
 * media, session plans or unsupported. OpenInWith fetches pending files and plans from the host
 * and passes them on. The fixture replaces importing, opening and reading with functions that
 * record their calls, and the user's side is played through the one shared Alerts instance, so an
 * alert left unanswered affects what shows next.
 */
#include "ui_app/external_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>

#include "journal/notification_client.h"
#include "journal/plan_file.h"
#include "scores/score_import.h"
#include "test_support/qt_app.h"
#include "ui_app/notices.h"

namespace tq::ui_app {
namespace {

// The host's commands answered by the test; events raised by the test.
class FakeHost final : public journal::NotificationHost {
 public:
  // Nothing is answered here. The callback is kept until the test calls reply, which lets events
  // be raised while a round is still under way.
  void call(const std::string& command, Json, Done done) override {
    log.push_back(command);
    pending.push_back({command, std::move(done)});
  }
  Status listen(const std::string& event, std::function<void()> listener) override {
    listeners.emplace_back(event, std::move(listener));
    return {};
  }
  // Answers the oldest pending call of `command`.
  void reply(const std::string& command, Result<Json> r) {
    auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& c) { return c.first == command; });
    ASSERT_NE(it, pending.end()) << command;
    // Taken out and erased before it runs: the callback may make a new call, which appends to the
    // same deque and would invalidate the iterator.
    auto done = std::move(it->second);
    pending.erase(it);
    done(std::move(r));
  }
  void raise(const std::string& event) {
    for (auto& [e, l] : listeners)
      if (e == event) l();
  }
  // Unlike pending, this keeps commands after they are answered, so counting entries tells how
  // many rounds were started.
  std::vector<std::string> log;
  std::deque<std::pair<std::string, Done>> pending;
  std::vector<std::pair<std::string, std::function<void()>>> listeners;
};

// Every alert that showed, as "title|message", and the one showing now.
struct SeenAlerts {
  SeenAlerts() {
    Alerts::instance().attachHost();
    // An entry is added at each change that leaves an alert showing, so an alert that comes back
    // can appear in the list again.
    conn = QObject::connect(&Alerts::instance(), &Alerts::changed, [this] {
      if (Alerts::instance().showing()) seen << Alerts::instance().title() + "|" + Alerts::instance().message();
    });
  }
  ~SeenAlerts() {
    // The Alerts instance outlives this object and the connected function uses its members, so the
    // connection must end first. Dismissing before that could still add to the list.
    QObject::disconnect(conn);
    Alerts::instance().dismiss();
  }
  QStringList seen;
  QMetaObject::Connection conn;
};

// The blocks are alike, and a given song name is put on all of them, so a plan of three blocks can
// name one missing song three times.
std::string planText(int blocks, const char* song = nullptr) {
  Json list = Json::array();
  for (int i = 0; i < blocks; ++i) {
    Json b = {{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"minutes", 5}};
    if (song) b["song"] = song;
    list.push_back(b);
  }
  return Json{{"format", "tq-plan"}, {"schemaVersion", 1}, {"plan", {{"name", "Week"}, {"blocks", list}}}}.dump();
}

struct Routing : ::testing::Test {
  static void SetUpTestSuite() { test_support::qtApp(); }
  // Leaves the score and media functions unset; tests that need them add their own. The functions
  // capture the fixture, so a router built from them must not outlive it.
  ExternalFileDeps deps() {
    ExternalFileDeps d;
    d.importPlan = [this](const Json& file) {
      ++imports;
      // The song lookup finds nothing, so any song a plan names counts as missing from the
      // journal.
      journal::PlanMapping m = journal::planFileToBlocks(file, [](const QString&) { return std::nullopt; }, {});
      m.planId = "plan-1";
      return m;
    };
    d.openPlan = [this](const std::string& id, std::function<void()> after) {
      opened.push_back(id);
      after();
    };
    d.readText = [this](const QString& url) -> std::optional<std::string> {
      read.push_back(url);
      // A file name containing "missing" plays a file that cannot be read.
      if (url.contains("missing")) return std::nullopt;
      return planText(1);
    };
    return d;
  }
  SeenAlerts alerts;
  int imports = 0;
  std::vector<std::string> opened;
  QStringList read;
};

TEST(ExternalFileQueue, BatchesWaitForAHandlerAndAreHandledOneAtATimeInOrder) {
  ExternalFileQueue queue;
  std::vector<QString> order;
  std::vector<Status> settled;
  queue.openExternalFiles({{"a", "a.pdf"}}, [&](Status s) { settled.push_back(s); });
  queue.openExternalFiles({{"b", "b.pdf"}}, [&](Status s) { settled.push_back(s); });
  EXPECT_EQ(queue.waiting(), 2u);

  // The settle functions are kept rather than called, so the test decides when a batch is
  // finished.
  std::vector<Settle> held;
  auto remove = queue.installExternalFileHandler([&](const FileBatch& b, Settle done) {
    order.push_back(b[0].name);
    held.push_back(std::move(done));
  });
  // The second batch waits until the first is settled.
  ASSERT_EQ(order, std::vector<QString>{"a.pdf"});
  // A failed batch is finished too: its reason goes to the callback given with that batch, and the
  // next one starts.
  held[0](fail("db write failed"));
  ASSERT_EQ(order, (std::vector<QString>{"a.pdf", "b.pdf"}));
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].reason(), "db write failed");
  // Removed midway: what comes later waits for the next handler.
  remove();
  queue.openExternalFiles({{"c", "c.pdf"}});
  // The second batch was with the handler before its removal, so it can still be settled. Settling
  // it starts nothing, as no handler is left, and the third batch stays waiting.
  held[1]({});
  EXPECT_TRUE(settled[1].ok());
  EXPECT_EQ(queue.waiting(), 1u);
  // Installing hands over the waiting batch at once, before the call returns, and this handler
  // settles it from inside.
  auto again = queue.installExternalFileHandler([&](const FileBatch& b, Settle done) {
    order.push_back(b[0].name);
    done({});
  });
  EXPECT_EQ(order.back(), "c.pdf");
  EXPECT_EQ(queue.waiting(), 0u);
  remove();  // a stale remover leaves the newer handler in place
  EXPECT_TRUE(queue.hasHandler());
}

TEST(ExternalFiles, KindsAndUrls) {
  // Extensions match in any case. An empty kind means the file is not a score, and a .wav is left
  // for the media check.
  EXPECT_EQ(scores::detectKind("Song.GP5"), "guitarpro");
  EXPECT_EQ(scores::detectKind("chart.HTM"), "ireal");
  EXPECT_EQ(scores::detectKind("x.heic"), "image");
  EXPECT_EQ(scores::detectKind("take.wav"), "");
  EXPECT_TRUE(isMediaFileName("clip.MOV"));
  EXPECT_FALSE(isMediaFileName("song.ogg"));
  // Unencoded, "#" and "?" would begin a fragment and a query and cut the path short.
  EXPECT_EQ(fileUrlOf("/home/u/a #1?.pdf"), "file:///home/u/a%20%231%3F.pdf");
  // Encoding works on UTF-8 bytes, so one accented letter becomes two escapes.
  EXPECT_EQ(fileUrlOf("/m/caf\u00e9.pdf"), "file:///m/caf%C3%A9.pdf");
  // Text that already has a scheme, in capitals or not, is passed through. Encoding the next one
  // again would turn its %23 into %2523.
  EXPECT_EQ(fileUrlOf("BLOB:tarvello/1"), "BLOB:tarvello/1");
  EXPECT_EQ(fileUrlOf("file:///x%23.pdf"), "file:///x%23.pdf");
}

// No score or media function is set, so the first three files get the failure alert of their kind
// and the last is refused as unsupported. The batch still settles as ok, because a file's failure
// is told to the user and not to the queue.
TEST_F(Routing, EachFileIsAnsweredByItsKindAndTheBatchGoesOn) {
  ExternalFileRouter router(deps());
  std::optional<Status> done;
  router.handleBatch({{"/p/pic.png", "pic.png"}, {"/p/notes.txt", "notes.txt"}, {"/p/take.wav", "take.wav"},
                      {"/p/song.ogg", "song.ogg"}},
                     [&](Status s) { done = s; });
  ASSERT_TRUE(done && done->ok());
  // A text file may hold chart links, so it goes where scores go.
  EXPECT_EQ(alerts.seen, (QStringList{"Tarvello|Could not read that score.", "Tarvello|Could not read that score.",
                                      "Tarvello|Could not save a copy of that audio file. Check the available storage and try again.",
                                      "Tarvello|This file format is not supported."}));
}

// With the library there, scores are imported in order: refusals are told, the rest open.
TEST_F(Routing, ScoresGoToTheLibraryAndItsOutcomesAreActedOn) {
  ExternalFileDeps d = deps();
  QStringList imported;
  d.importScore = [&](const QString& url, const QString& name) -> QVariantMap {
    imported << url + "|" + name;
    if (name.endsWith(".sib")) return {{"action", "alert"}, {"title", "Scores"}, {"message", "closed"}};
    if (name.endsWith(".html")) return {{"action", "playlist"}, {"request", QVariantMap{{"requestId", 1}}}};
    if (name.endsWith(".gp5")) return {{"action", "none"}};
    return {{"action", "open"}, {"scoreId", "s-" + name}};
  };
  QStringList opened;
  d.openScore = [&](const QVariantMap& outcome) { opened << outcome.value("action").toString() + ":" + outcome.value("scoreId").toString(); };
  ExternalFileRouter router(std::move(d));
  std::optional<Status> done;
  router.handleBatch({{"/p/book one.pdf", "book one.pdf"}, {"/p/piece.sib", "piece.sib"}, {"/p/set.html", "set.html"},
                      {"/p/tune.gp5", "tune.gp5"}, {"/p/notes.txt", "notes.txt"}, {"/p/second.musicxml", "second.musicxml"}},
                     [&](Status s) { done = s; });
  ASSERT_TRUE(done && done->ok());
  // The URL is encoded while the name stays as the user sees it, and the refusal of the second
  // file does not stop the four after it.
  EXPECT_EQ(imported, (QStringList{"file:///p/book%20one.pdf|book one.pdf", "file:///p/piece.sib|piece.sib", "file:///p/set.html|set.html",
                                   "file:///p/tune.gp5|tune.gp5", "file:///p/notes.txt|notes.txt",
                                   "file:///p/second.musicxml|second.musicxml"}));
  // The first score of the batch opens; a later one is imported and stays in the library.
  EXPECT_EQ(opened, (QStringList{"open:s-book one.pdf", "playlist:"}));
  EXPECT_EQ(alerts.seen, (QStringList{"Scores|closed"}));
}

TEST_F(Routing, MediaFilesBecomeBackingsOneAfterAnotherAndTheStudioOpensOnTheLast) {
  ExternalFileDeps d = deps();
  QStringList imported;
  std::vector<std::function<void(std::optional<QString>)>> pending;
  // The callback is kept, so an import stays unfinished until the test answers it.
  d.importMedia = [&](const QString& url, const QString& name, std::function<void(std::optional<QString>)> done) {
    imported << url + "|" + name;
    pending.push_back(std::move(done));
  };
  QStringList opened;
  d.openStudio = [&](const QString& id) { opened << id; };
  ExternalFileRouter router(std::move(d));
  std::optional<Status> done;
  router.handleBatch({{"/p/clip.mov", "clip.mov"}, {"/p/take-1.webm", "take-1.webm"}, {"/p/bad.wav", "bad.wav"}},
                     [&](Status s) { done = s; });
  ASSERT_EQ(imported, QStringList{"file:///p/clip.mov|clip.mov"}) << "one import at a time";
  // An answer starts the next import before it returns, so back() on the following line is already
  // the callback of the next file.
  pending.back()(QString("b1"));
  pending.back()(QString("b2"));
  // Two of three files are answered, and the batch settles only after the last.
  EXPECT_FALSE(done.has_value());
  pending.back()(std::nullopt);  // the last was refused: the studio opens on the one before
  EXPECT_EQ(imported.size(), 3);
  ASSERT_TRUE(done && done->ok());
  EXPECT_EQ(opened, QStringList{"b2"});
  EXPECT_TRUE(alerts.seen.isEmpty()) << "the importer tells its own refusals";
}

TEST_F(Routing, ADroppedPlanAsksTheSameConfirmationAndAnUnreadableOneSaysSo) {
  ExternalFileRouter router(deps());
  // An unreadable plan ends in an alert, with no question asked.
  router.handleBatch({{"/p/missing.tqplan", "missing.tqplan"}}, [](Status) {});
  EXPECT_EQ(alerts.seen.last(), "Could not read that file|If it lives in a cloud folder, download it first, then open it again.");
  router.handleBatch({{"/p/My Week.tqplan", "My Week.tqplan"}}, [](Status) {});
  EXPECT_EQ(read.last(), "file:///p/My%20Week.tqplan");
  EXPECT_EQ(alerts.seen.last(),
            "Import \"Week\"?|1 block will be added to your session plans. Nothing else in your journal changes.");
  ASSERT_EQ(Alerts::instance().buttonsForQml().size(), 2);
  // Button 0 is the refusal and button 1 the import; the tests below press them by index.
  EXPECT_EQ(Alerts::instance().buttonsForQml()[0].toMap()["text"], "Not now");
  EXPECT_EQ(Alerts::instance().buttonsForQml()[0].toMap()["style"], "cancel");
  Alerts::instance().press(0);
  EXPECT_EQ(imports, 0);
}

TEST_F(Routing, ImportCreatesThePlanOpensItAndNamesTheSongsKeptAsFreePractice) {
  ExternalFileRouter router(deps());
  bool finished = false;
  // A Windows path with the extension in capitals is still taken as a plan.
  router.importPlanText("C:\\Users\\u\\week.TQPLAN", planText(3, "Ghost"), [&] { finished = true; });
  EXPECT_EQ(alerts.seen.last(),
            "Import \"Week\"?|3 blocks will be added to your session plans. Nothing else in your journal changes.");
  // The callback waits for the user's answer; showing the question does not count as finishing.
  EXPECT_FALSE(finished);
  Alerts::instance().press(1);
  EXPECT_TRUE(finished);
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(opened, std::vector<std::string>{"plan-1"});
  // All three blocks name the same song, yet it is listed once.
  EXPECT_EQ(alerts.seen.last(),
            "Plan imported|These songs are not in your journal yet, so their blocks were kept as free practice: Ghost.");
}

TEST_F(Routing, RefusedPlansShowTheirAlertAndCreateNothing) {
  ExternalFileRouter router(deps());
  struct Case {
    std::string text;
    QString alert;
  } cases[] = {
      {R"({"format":"tq-plan","schemaVersion":2,"plan":{}})",
       "Made with a newer version|This session plan was written by a newer version of Tarvello. Update the app and open it again."},
      {"{}", "That plan file is damaged|Nothing was changed."},
      {R"({"format":"tq-plan","schemaVersion":1,"plan":{"name":"x","blocks":{}}})", "That plan file is damaged|Nothing was changed."},
  };
  // The three refusals are a schema version above 1, a file without the format mark, and blocks
  // given as an object where a list is needed.
  for (const auto& c : cases) {
    router.importPlanText("a.tqplan", c.text);
    EXPECT_EQ(alerts.seen.last(), c.alert);
  }
  const auto before = alerts.seen.size();
  // The plan itself is good, but a name ending in .json is not a plan's name: no question and no
  // alert follow.
  router.importPlanText("a.tqplan.json", planText(1));
  EXPECT_EQ(alerts.seen.size(), before);
  EXPECT_EQ(imports, 0);
}

// About 200 KB nested a hundred thousand deep inside a block: damaged, asked about never, created never.
TEST_F(Routing, APlanNestedTooDeepIsDamagedAndOneWithinTheLimitImports) {
  ExternalFileRouter router(deps());
  // Puts the given number of nested arrays into a field of the block, so the nesting depth can be
  // chosen exactly.
  auto plan = [](std::size_t levels) {
    return R"({"format":"tq-plan","schemaVersion":1,"plan":{"name":"Deep","blocks":[{"minutes":5,"extra":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}]}}";
  };
  router.importPlanText("/p/deep.tqplan", plan(100'000));
  EXPECT_EQ(alerts.seen.last(), "That plan file is damaged|Nothing was changed.");
  Alerts::instance().dismiss();
  // The file, its plan, the block list and the block take four of the 128 levels.
  router.importPlanText("/p/deep.tqplan", plan(125));
  EXPECT_EQ(alerts.seen.last(), "That plan file is damaged|Nothing was changed.");
  Alerts::instance().dismiss();
  EXPECT_EQ(imports, 0);
  // 124 + 4 = 128 levels is just allowed, while the 125 above made 129.
  router.importPlanText("/p/deep.tqplan", plan(124));
  // Ends the test if another alert is showing, since the press below would then answer the wrong
  // one.
  ASSERT_EQ(Alerts::instance().title(), "Import \"Deep\"?");
  Alerts::instance().press(1);
  EXPECT_EQ(imports, 1);
}

TEST_F(Routing, APlanHandedOverBeforeTheAlertHostExistsWaitsForTheUsersAnswer) {
  // The fixture has already attached a host, so it is taken away to play an early start.
  Alerts::instance().detachHost();
  ExternalFileRouter router(deps());
  router.importPlanText("/p/week.tqplan", planText(2));
  EXPECT_FALSE(Alerts::instance().showing());
  EXPECT_EQ(imports, 0);  // nothing is created while nobody has seen the question
  // A file handed over at the same start raises its own alert, which shows first.
  router.handleBatch({{"/p/etude.pdf", "etude.pdf"}}, [](Status) {});
  // Attaching shows what was held back, the newest alert first; answering that one brings the
  // older question forward.
  Alerts::instance().attachHost();
  EXPECT_EQ(Alerts::instance().message(), "Could not read that score.");
  Alerts::instance().press(0);
  EXPECT_EQ(Alerts::instance().title(), "Import \"Week\"?");
  EXPECT_EQ(imports, 0);
  Alerts::instance().press(1);
  EXPECT_EQ(imports, 1);
}

TEST_F(Routing, FetchingRoundsNeverOverlapAndAPlanIsNotImportedTwiceAtOnce) {
  ExternalFileRouter router(deps());
  ExternalFileQueue queue;
  std::vector<FileBatch> handled;
  // Notes each batch before passing it on, so the test can see exactly what the queue delivered.
  auto remove = queue.installExternalFileHandler([&](const FileBatch& b, Settle done) {
    handled.push_back(b);
    router.handleBatch(b, std::move(done));
  });
  FakeHost host;
  OpenInWith fetch(host, queue, router);
  fetch.start();
  // Starting asks for both kinds at once, without waiting for an event, so things handed over
  // before the start are not lost.
  ASSERT_EQ(host.log, (std::vector<std::string>{"plan_take_pending", "external_open_take_pending"}));
  host.reply("plan_take_pending", Json{{"path", "/p/week.tqplan"}, {"text", planText(1)}});
  // The path is held until the question is answered, and that is how a repeat of the same plan is
  // recognised.
  EXPECT_EQ(fetch.importingPlan(), QString("/p/week.tqplan"));
  // The same plan handed over again while its question waits is dropped.
  host.raise("plan-open");
  // This copy has five blocks, so "1 block" still showing below proves that the second text was
  // dropped.
  host.reply("plan_take_pending", Json{{"path", "/p/week.tqplan"}, {"text", planText(5)}});
  EXPECT_EQ(Alerts::instance().message().left(7), "1 block");
  // Two announcements during one round ask for exactly one more round.
  host.raise("external-open");
  host.raise("external-open");
  // The entry whose path is a number is skipped without failing the rest; the other path arrives
  // as a file URL.
  host.reply("external_open_take_pending", Json::array({Json{{"path", "/p/a.pdf"}, {"name", "a.pdf"}}, Json{{"path", 3}, {"name", "x"}}}));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], (FileBatch{{"file:///p/a.pdf", "a.pdf"}}));
  // One take came from start and one from the two events together, hence 2 and not 3.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "external_open_take_pending"), 2);
  host.reply("external_open_take_pending", fail("host gone"));  // a failed take is an empty list
  host.raise("external-open");
  // The failed take ended its round, so a new event can start the third.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "external_open_take_pending"), 3);
  host.reply("external_open_take_pending", Json::array());
  // The file's alert took the question's place; the question comes back once it is answered.
  EXPECT_EQ(Alerts::instance().title(), "Tarvello");
  EXPECT_TRUE(fetch.importingPlan());
  Alerts::instance().press(0);
  EXPECT_EQ(Alerts::instance().title(), "Import \"Week\"?");
  Alerts::instance().press(0);
  // Refusing the plan releases its path as well, so it could be offered again.
  EXPECT_FALSE(fetch.importingPlan());
  host.raise("plan-open");
  // A null answer means that no plan is pending; it raises no question.
  host.reply("plan_take_pending", Json(nullptr));
  EXPECT_EQ(imports, 0);
  remove();
}

TEST(ExternalFiles, ADroppedPlanIsReadFromItsLocalFileWithinTheSizeLimit) {
  QTemporaryDir dir;
  const QString small = dir.filePath("w.tqplan"), large = dir.filePath("big.tqplan");
  QFile f(small);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"a\":\"\xC3\xA9\"}");
  f.close();
  QFile g(large);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  // One byte over 4 MiB (4 * 1024 * 1024 = 4'194'304). Resizing gives the file its length without
  // writing that much content.
  ASSERT_TRUE(g.resize(4'194'305));
  g.close();
  EXPECT_EQ(ExternalFileRouter::readLocalText(fileUrlOf(small)), std::optional<std::string>("{\"a\":\"\xC3\xA9\"}"));
  // A plain path is read as well as a file URL, and the bytes come back unchanged.
  EXPECT_EQ(ExternalFileRouter::readLocalText(small), std::optional<std::string>("{\"a\":\"\xC3\xA9\"}"));
  EXPECT_FALSE(ExternalFileRouter::readLocalText(fileUrlOf(large)));
  // A folder and a file that is gone give no value, so they cannot be mistaken for an empty plan.
  EXPECT_FALSE(ExternalFileRouter::readLocalText(fileUrlOf(dir.path())));
  EXPECT_FALSE(ExternalFileRouter::readLocalText(fileUrlOf(dir.filePath("gone.tqplan"))));
}

}  // namespace
}  // namespace tq::ui_app
