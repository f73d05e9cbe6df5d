/*
 * Looks a request up by name in a table of commands, reads its arguments and runs it on the
 * calling thread, the stems lane or the worker lane. Main and stems commands share one
 * AnswerOrder, which holds finished answers back until all earlier ones are out, so callers see
 * them in the order of dispatch. Worker commands answer as they finish. An argument that does not
 * read is itself answered as a failure, before the service is called.
 */
#include "shell/command_table.h"

#include <array>
#include <exception>
#include <limits>

#include "base/args.h"

namespace tq::shell {
namespace argument {

// The command's own name stands in the texts.
Result<std::string> text(const commands::Request& r, const std::string& key) { return args::text(r, key, r.name); }
Result<std::int32_t> i32(const commands::Request& r, const std::string& key) { return args::i32(r, key, r.name); }
Result<std::uint64_t> u64(const commands::Request& r, const std::string& key) { return args::u64(r, key, r.name); }
Result<bool> boolean(const commands::Request& r, const std::string& key) { return args::boolean(r, key, r.name); }

// The service judges the job's content; its error is wrapped with the argument and command name.
// The caller gets a copy of the value, not a reference into the request.
Result<Json> notificationJob(const commands::Request& r, commands::NotificationService& service) {
  auto v = args::value(r, "job", r.name);
  if (!v) return fail(v.reason());
  if (auto error = service.jobArgumentError(**v)) return fail(args::wrap("job", r.name, *error));
  return **v;
}

}  // namespace argument

namespace {

// Answers the failure of the first argument that does not read.
#define TQ_READ(var, expr)                                 \
  auto var = (expr);                                       \
  if (!var) {                                              \
    respond(commands::Answer::failure(var.reason()));          \
    return;                                                \
  }

}  // namespace

// Takes the next place in the answer order and returns the callback that fills it. Every ticket
// has to be settled at some point, since one left open holds back all later answers.
AnswerOrder::Respond AnswerOrder::ticket(const std::shared_ptr<AnswerOrder>& order, Respond respond) {
  std::uint64_t n;
  {
    std::lock_guard lock(order->mutex_);
    n = order->issued_++;
    order->waiting_.emplace(n, Waiting{std::move(respond), std::nullopt});
  }
  return [order, n](commands::Answer answer) { order->settle(n, std::move(answer)); };
}

// Stores the answer, then hands on the unbroken run of answers that starts at next_. With next_ at
// 4, ticket 5 settling first only waits; once 4 settles, the loop hands on 4 and then 5, and next_
// becomes 6. A second answer to the same ticket is ignored, whether the first is still waiting or
// already gone.
void AnswerOrder::settle(std::uint64_t n, commands::Answer answer) {
  std::unique_lock lock(mutex_);
  auto it = waiting_.find(n);
  if (it == waiting_.end() || it->second.answer) return;  // answered already
  it->second.answer = std::move(answer);
  if (handing_) return;  // the thread handing on will reach this one
  handing_ = true;
  for (;;) {
    auto head = waiting_.find(next_);
    if (head == waiting_.end() || !head->second.answer) break;
    Waiting ready = std::move(head->second);
    waiting_.erase(head);
    ++next_;
    // The callback runs unlocked because it may dispatch again, which takes this same mutex.
    // handing_ stays true meanwhile, so another thread that settles only stores its answer and
    // cannot overtake; the loop finds it after locking again.
    lock.unlock();
    ready.respond(std::move(*ready.answer));
    lock.lock();
  }
  handing_ = false;
}

// Returns false for an unknown name and leaves respond uncalled, so the caller still has to
// answer. True means the command was run or queued, not that its answer is out.
bool CommandTable::dispatch(const commands::Request& r, std::function<void(commands::Answer)> respond) {
  using Body = std::function<void(const commands::Request&, std::function<void(commands::Answer)>&)>;
  enum class Lane { main, stems, worker };
  struct Row {
    const char* name;
    Lane lane;
    Body body;
  };
  // The size has to match the rows: a missing row would leave a null name for the lookup below to
  // compare.
  const std::array<Row, 18> rows = {{
      {"stems_env", Lane::stems, [this](const commands::Request&, auto& respond) { respond(d_.stems.env()); }},
      {"stems_read", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(rel, argument::text(r, "rel"));
         respond(d_.stems.read(*rel));
       }},
      {"stems_write", Lane::stems, [this](const commands::Request& r, auto& respond) { respond(d_.stems.write(r.headers, r.body)); }},
      {"stems_start", Lane::stems, [this](const commands::Request& r, auto& respond) {
         // TQ_READ leaves the body at the first failure, so a request with both arguments bad
         // reports jobId alone.
         TQ_READ(jobId, argument::text(r, "jobId"));
         TQ_READ(frames, argument::i32(r, "frames"));
         respond(d_.stems.start(*jobId, *frames));
       }},
      {"stems_remove", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(rel, argument::text(r, "rel"));
         respond(d_.stems.remove(*rel));
       }},
      {"stems_cancel", Lane::stems, [this](const commands::Request&, auto& respond) { respond(d_.stems.cancel()); }},
      {"stems_prepare", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(jobId, argument::text(r, "jobId"));
         respond(d_.stems.prepare(*jobId));
       }},
      {"stems_model_commit", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(size, argument::u64(r, "expectedSize"));
         respond(d_.stems.modelCommit(*size));
       }},
      {"stems_model_download", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(url, argument::text(r, "url"));
         TQ_READ(size, argument::u64(r, "expectedSize"));
         respond(d_.stems.modelDownload(*url, *size));
       }},
      {"notification_list", Lane::worker, [this](const commands::Request&, auto& respond) { respond(d_.notifications.list()); }},
      {"notification_cancel", Lane::worker, [this](const commands::Request& r, auto& respond) {
         TQ_READ(id, argument::text(r, "id"));
         respond(d_.notifications.cancel(*id));
       }},
      {"notification_schedule", Lane::worker, [this](const commands::Request& r, auto& respond) {
         TQ_READ(job, argument::notificationJob(r, d_.notifications));
         respond(d_.notifications.schedule(*job));
       }},
      {"notification_permission", Lane::worker, [this](const commands::Request& r, auto& respond) {
         TQ_READ(request, argument::boolean(r, "request"));
         respond(d_.notifications.permission(*request));
       }},
      {"notification_take_received", Lane::worker, [this](const commands::Request&, auto& respond) { respond(d_.notifications.takeReceived()); }},
      {"notification_last_response", Lane::main, [this](const commands::Request&, auto& respond) { respond(d_.notifications.lastResponse()); }},
      {"notification_open_settings", Lane::main, [this](const commands::Request&, auto& respond) { respond(d_.notifications.openSettings()); }},
      {"plan_take_pending", Lane::main, [this](const commands::Request&, auto& respond) {
         respond(commands::Answer::json(planTakePending(d_.plan)));
       }},
      {"external_open_take_pending", Lane::main, [this](const commands::Request&, auto& respond) {
         respond(commands::Answer::json(externalOpenTakePending(d_.files, d_.grantAssetFile)));
       }},
  }};
  for (const auto& row : rows) {
    if (r.name != row.name) continue;
    // The ticket is taken here, before any lane runs, so order follows dispatch and not
    // completion.
    if (row.lane != Lane::worker) respond = AnswerOrder::ticket(order_, std::move(respond));
    if (row.lane == Lane::main) {
      // The body has run when dispatch returns, yet its answer may still wait for an earlier stems
      // command.
      row.body(r, respond);
      return true;
    }
    // Arguments are read and the body runs on its lane; an abnormal end still answers.
    auto guarded = [body = row.body, request = r, respond = std::move(respond), lane = row.lane]() mutable {
      const char* what = lane == Lane::stems ? "stems command" : "notification task";
      try {
        body(request, respond);
      } catch (const std::exception& e) {
        // An answer from here also settles the ticket of a stems command, so a throwing body does
        // not block the answers behind it.
        respond(commands::Answer::failure(std::string(what) + " ended abnormally: " + e.what()));
      } catch (...) {
        respond(commands::Answer::failure(std::string(what) + " ended abnormally"));
      }
    };
    // The lane may run this after dispatch has returned, so the closure owns copies of the body
    // and the request.
    if (row.lane == Lane::stems) d_.stemsLane(std::move(guarded));
    else d_.offMain(std::move(guarded));
    return true;
  }
  return false;
}

}  // namespace tq::shell
