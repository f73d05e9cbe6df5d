/*
 * Brings files from outside into the program: session plans, scores and media. OpenInWith fetches
 * pending items from the host; plans go straight to the router, while file batches wait in
 * ExternalFileQueue, which hands them to the installed handler one at a time. ExternalFileRouter
 * sorts a batch by file name, asks before importing a plan and imports media files one after
 * another. Much of this finishes in later callbacks, so they check a shared alive flag before they
 * use their object.
 */
#include "ui_app/external_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "journal/notification_client.h"
#include "journal/plan_file.h"
#include "scores/score_import.h"
#include "ui_app/notices.h"

namespace tq::ui_app {
namespace {

constexpr qint64 kMaxDroppedPlanBytes = 4'194'304;
const QString kTarvello = QStringLiteral("Tarvello");
const QString kUnreadableTitle = QStringLiteral("Could not read that file");
const QString kUnreadableBody = QStringLiteral("If it lives in a cloud folder, download it first, then open it again.");

QString extensionOf(const QString& name) {
  // Text after the last dot, lowercased: "Take.WAV" gives "wav". A name without a dot gives an
  // empty string.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

void tell(const QString& title, const QString& message) { Alerts::instance().alert({title, message, {}}); }

QString blocksPhrase(std::size_t n) {
  return QString::number(n) + (n == 1 ? QStringLiteral(" block") : QStringLiteral(" blocks")) +
         QStringLiteral(" will be added to your session plans. Nothing else in your journal changes.");
}

}  // namespace

bool isMediaFileName(const QString& name) {
  // WebM: the program's own takes, opened again as backings.
  static const QSet<QString> media = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac", "webm", "mp4", "mov", "m4v", "3gp", "mts", "ts"};
  return media.contains(extensionOf(name));
}

QString fileUrlOf(const QString& path) {
  static const QRegularExpression url(QStringLiteral("^(file|blob|data|https?|asset):"), QRegularExpression::CaseInsensitiveOption);
  // Something that already is a URL passes unchanged, so it is not encoded twice.
  if (url.match(path).hasMatch()) return path;
  // encodeURI: the reserved characters stay as they are.
  static const QByteArray kept = ";,/?:@&=+$-_.!~*'()#";
  QString encoded = QString::fromLatin1(path.toUtf8().toPercentEncoding(kept));
  encoded.replace(u'#', QStringLiteral("%23")).replace(u'?', QStringLiteral("%3F"));
  return QStringLiteral("file://") + encoded;
}

// The queue

void ExternalFileQueue::openExternalFiles(FileBatch files, Settle settled) {
  batches_.push_back({std::move(files), std::move(settled)});
  drain();
}

std::function<void()> ExternalFileQueue::installExternalFileHandler(Handler handler) {
  handler_ = std::move(handler);
  auto token = std::make_shared<int>(0);
  // The queue holds the one lasting reference to the token. Installing another handler or
  // destroying the queue lets it expire, so an old remover neither removes its successor nor
  // touches a dead queue.
  handlerToken_ = token;
  drain();
  return [this, weak = std::weak_ptr<int>(token)] {
    if (weak.expired() || weak.lock() != handlerToken_) return;
    handler_ = nullptr;
    handlerToken_.reset();
  };
}

void ExternalFileQueue::drain() {
  // draining_ stays true while a batch is being handled, so a batch added meanwhile just waits its
  // turn. Without a handler, batches collect until one is installed.
  if (draining_ || !handler_) return;
  draining_ = true;
  takeNext();
}

// Each settled batch takes the next; a handler removed midway leaves the rest for the next one.
void ExternalFileQueue::takeNext() {
  if (batches_.empty() || !handler_) {
    draining_ = false;
    return;
  }
  Waiting w = std::move(batches_.front());
  batches_.pop_front();
  // A copy, so that removing or replacing the handler during the call does not destroy the
  // function that is running.
  Handler handler = handler_;
  handler(w.files, [this, alive = alive_, settled = std::move(w.settled)](Status status) {
    // The handler must settle a batch once: without that the queue stands still, as draining_
    // stays set. The batch's own callback runs first and may end the queue's life, so alive is
    // read after it.
    if (settled) settled(status);
    if (*alive) takeNext();
  });
}

// Routing

ExternalFileRouter::ExternalFileRouter(ExternalFileDeps deps) : deps_(std::move(deps)) {}
ExternalFileRouter::~ExternalFileRouter() { *alive_ = false; }

void ExternalFileRouter::importPlanText(const QString& pathOrName, const std::string& text, std::function<void()> finished) {
  // finished runs when the text is refused or when the question is answered, which may be long
  // after this method returns. An empty one is replaced so the paths below can call it unchecked.
  if (!finished) finished = [] {};
  if (!journal::isPlanFileName(pathOrName)) return finished();
  // Accepts both kinds of separator. With neither, both searches give -1 and the whole string is
  // the name.
  const qsizetype cut = std::max(pathOrName.lastIndexOf(u'\\'), pathOrName.lastIndexOf(u'/'));
  QString fileName = pathOrName.mid(cut + 1);
  if (fileName.isEmpty()) fileName = QStringLiteral("plan.tqplan");
  auto read = journal::parsePlanText(text, fileName);
  if (!read.ok) {
    switch (read.reason) {
      // A cancelled read is no error to the user, so nothing is shown.
      case journal::PlanFileError::canceled: break;
      case journal::PlanFileError::newerVersion:
        tell(QStringLiteral("Made with a newer version"),
             QStringLiteral("This session plan was written by a newer version of Tarvello. Update the app and open it again."));
        break;
      case journal::PlanFileError::unreadable: tell(kUnreadableTitle, kUnreadableBody); break;
      default: tell(QStringLiteral("That plan file is damaged"), QStringLiteral("Nothing was changed."));
    }
    return finished();
  }
  // Shared, never copied: the alert's buttons and its re-asking hold it only by reference.
  auto file = std::make_shared<const Json>(std::move(read.file));
  // Lookups on a const Json do not create missing keys, so this relies on parsePlanText accepting
  // a file only with a text name and a blocks entry.
  const QString planName = QString::fromStdString((*file)["plan"]["name"].get<std::string>());
  AlertRequest confirm;
  confirm.title = QStringLiteral("Import \"") + planName + QStringLiteral("\"?");
  confirm.message = blocksPhrase((*file)["plan"]["blocks"].size());
  AlertButton notNow{QStringLiteral("Not now"), ButtonStyle::cancel, finished};
  AlertButton import{QStringLiteral("Import"), ButtonStyle::normal, [this, alive = alive_, file, finished] {
                       if (!*alive) return finished();
                       journal::PlanMapping made;
                       try {
                         // A throw here is reported and ends the import before a plan is opened.
                         made = deps_.importPlan(*file);
                       } catch (const std::exception& e) {
                         reportError(QString::fromUtf8(e.what()), QStringLiteral("plan-import"));
                         return finished();
                       }
                       const QStringList missing = made.missingSongs;
                       // Runs before the plan is opened, so OpenInWith already accepts the same
                       // path again by then.
                       finished();
                       deps_.openPlan(made.planId, [missing] {
                         // The list of missing songs is shown from openPlan's callback, and not at
                         // all when it is empty.
                         if (missing.isEmpty()) return;
                         tell(QStringLiteral("Plan imported"),
                              QStringLiteral("These songs are not in your journal yet, so their blocks were kept as free practice: ") +
                                  missing.join(QStringLiteral(", ")) + u'.');
                       });
                     }};
  confirm.buttons = {notNow, import};
  ask(std::make_shared<const AlertRequest>(std::move(confirm)));
}

void ExternalFileRouter::ask(std::shared_ptr<const AlertRequest> question) {
  // The alert takes over its own copy; question stays unchanged for asking again.
  AlertRequest request = *question;
  request.onSuperseded = [this, alive = alive_, question] {
    if (!*alive) return;
    // The slot has to disconnect itself, but the connection exists only after connect returns, so
    // both share this holder.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&Alerts::instance(), &Alerts::changed, &Alerts::instance(), [this, alive, question, connection] {
      // Waits while another alert is pending. If the router is gone, the slot goes on just to
      // disconnect.
      if (*alive && Alerts::instance().pending()) return;
      // Disconnected before asking again; otherwise later changes would raise the question once
      // more.
      QObject::disconnect(*connection);
      if (*alive) ask(question);
    });
  };
  Alerts::instance().alert(std::move(request));
}

void ExternalFileRouter::handleBatch(const FileBatch& files, Settle done) {
  // Media files are gathered here and handled after the loop, while plans and scores are dealt
  // with in place. The list is shared because the imports outlive this call.
  auto media = std::make_shared<FileBatch>();
  bool scoreOpened = false;  // the batch's first score opens; the others are imported only
  try {
    for (const ExternalFile& f : files) {
      const QString url = fileUrlOf(f.path);
      if (journal::isPlanFileName(f.name)) {
        auto text = deps_.readText ? deps_.readText(url) : std::nullopt;
        if (!text) tell(kUnreadableTitle, kUnreadableBody);
        else importPlanText(f.name, *text);
        continue;
      }
      // Closed notation formats go to the library too, which says how to export them.
      if (!scores::detectKind(f.name).isEmpty() || (deps_.importScore && scores::isClosedFormat(scores::extensionOf(f.name)))) {
        // Reached when the name is a known score kind but no importer is set. A closed format
        // without an importer fails the test above and goes on to the media check.
        if (!deps_.importScore) {
          tell(kTarvello, QStringLiteral("Could not read that score."));
          continue;
        }
        const QVariantMap outcome = deps_.importScore(url, f.name);
        const QString action = outcome.value("action").toString();
        if (action == QLatin1String("alert")) tell(outcome.value("title").toString(), outcome.value("message").toString());
        else if (action == QLatin1String("open") && !scoreOpened && deps_.openScore) {
          // Later scores with the action "open" are imported without being shown, whereas a
          // "playlist" outcome is passed on each time.
          scoreOpened = true;
          deps_.openScore(outcome);
        } else if (action == QLatin1String("playlist") && deps_.openScore) {
          deps_.openScore(outcome);
        }
        continue;
      }
      if (isMediaFileName(f.name)) {
        if (deps_.importMedia || deps_.playlistDrop) media->push_back({url, f.name});
        else tell(kTarvello, QStringLiteral("Could not save a copy of that audio file. Check the available storage and try again."));
        continue;
      }
      tell(kTarvello, QStringLiteral("This file format is not supported."));
    }
  } catch (const std::exception& e) {
    // Ends the batch: plans and scores already handled stay, and the media gathered so far is not
    // imported.
    return done(fail(e.what()));
  }
  // A shown playlist takes the media files; otherwise they become backings opened in the studio.
  if (!media->empty() && deps_.playlistDrop && deps_.playlistDrop(*media)) return done({});
  // Without an importer, files the playlist did not take are dropped here, so importMediaFiles
  // finds an empty list and just settles.
  if (!deps_.importMedia) media->clear();
  importMediaFiles(media, 0, std::nullopt, std::move(done));
}

void ExternalFileRouter::importMediaFiles(std::shared_ptr<FileBatch> media, int next, std::optional<QString> opened, Settle done) {
  // Also the path for an empty list: nothing opens and the batch settles as done.
  if (next >= media->size()) {
    if (opened && deps_.openStudio) deps_.openStudio(*opened);
    return done({});
  }
  const ExternalFile f = (*media)[next];
  deps_.importMedia(f.path, f.name, [this, alive = alive_, media, next, opened, done = std::move(done)](std::optional<QString> id) mutable {
    if (!*alive) return done({});
    // Starts the next file once this one has answered. The latest id wins and a failed import
    // keeps the earlier one: results a, none, c open c, while a, none open a.
    importMediaFiles(media, next + 1, id ? id : opened, std::move(done));
  });
}

std::optional<std::string> ExternalFileRouter::readLocalText(const QString& url) {
  const QUrl u(url);
  // Takes a file URL or an absolute path; other forms, such as a blob URL, give no text.
  const QString path = u.isLocalFile() ? u.toLocalFile() : (QFileInfo(url).isAbsolute() ? url : QString());
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  const QFileInfo info(file);
  if (!info.isFile() || info.size() > kMaxDroppedPlanBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Asks for one byte more than the limit, so a file that grew after the size check is noticed:
  // 4194305 bytes read means it is refused.
  const QByteArray bytes = file.read(kMaxDroppedPlanBytes + 1);
  if (bytes.size() > kMaxDroppedPlanBytes) return std::nullopt;
  // Read as a page reads a file's text: bytes that are not UTF-8 become U+FFFD.
  return QString::fromUtf8(bytes).toStdString();
}

// Fetching from the host

OpenInWith::OpenInWith(journal::NotificationHost& host, ExternalFileQueue& queue, ExternalFileRouter& router)
    : host_(host), queue_(queue), router_(router) {}

OpenInWith::~OpenInWith() { stop(); }

void OpenInWith::start() {
  // Fetches at once for what was pending before the listeners existed. The events carry no data
  // that is used here; they just prompt another fetch.
  fetchPlan();
  fetchFiles();
  auto alive = alive_;
  (void)host_.listen("plan-open", [this, alive] {
    if (*alive) fetchPlan();
  });
  (void)host_.listen("external-open", [this, alive] {
    if (*alive) fetchFiles();
  });
}

// The listeners stay registered but do nothing once the flag is false. start() does not set it
// again, so stopping is final.
void OpenInWith::stop() { *alive_ = false; }

void OpenInWith::fetchPlan() {
  host_.call("plan_take_pending", Json::object(), [this, alive = alive_](Result<Json> r) {
    if (!*alive || !r.ok() || !r->is_object()) return;
    const Json& plan = *r;
    if (!plan.contains("path") || !plan["path"].is_string() || !plan.contains("text") || !plan["text"].is_string()) return;
    const QString path = QString::fromStdString(plan["path"].get<std::string>());
    // The same path is ignored while its question is still open, so a repeated event does not ask
    // twice.
    if (importing_ == path) return;
    // Set before the call, because importPlanText may call back at once and that callback clears
    // it.
    importing_ = path;
    router_.importPlanText(path, plan["text"].get<std::string>(), [this, alive, path] {
      // Another plan may have taken the place meanwhile: if b arrives while a is being asked
      // about, answering a must leave b marked.
      if (*alive && importing_ == path) importing_.reset();
    });
  });
}

void OpenInWith::fetchFiles() {
  // One round runs at a time. However many events arrive during it, they add up to a single
  // further round.
  if (roundRunning_) {
    roundWanted_ = true;
    return;
  }
  roundRunning_ = true;
  round();
}

void OpenInWith::round() {
  // Cleared before the call, so an event that comes in while the host is answering still leads to
  // another round.
  roundWanted_ = false;
  host_.call("external_open_take_pending", Json::object(), [this, alive = alive_](Result<Json> r) {
    if (!*alive) return;
    auto next = [this, alive] {
      if (!*alive) return;
      if (roundWanted_) round();
      else roundRunning_ = false;
    };
    FileBatch batch;
    // A failed call or a malformed record adds nothing to the batch; the well-formed records
    // beside it are still opened.
    if (r.ok() && r->is_array())
      for (const Json& rec : *r)
        if (rec.is_object() && rec.contains("path") && rec["path"].is_string() && rec.contains("name") && rec["name"].is_string())
          batch.push_back({fileUrlOf(QString::fromStdString(rec["path"].get<std::string>())),
                           QString::fromStdString(rec["name"].get<std::string>())});
    // Still goes through next, or roundRunning_ would stay set and block later fetches.
    if (batch.isEmpty()) return next();
    // The next round waits until the queue has settled this batch, whether it went well or not.
    queue_.openExternalFiles(batch, [next](Status s) {
      if (!s) tell(kTarvello, QString::fromLatin1(kCouldNotOpenFile));
      next();
    });
  });
}

}  // namespace tq::ui_app
