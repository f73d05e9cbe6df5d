#include "shell/command_table.h"

#include <array>
#include <exception>
#include <limits>

namespace tq::shell {
namespace argument {
namespace {

std::string wrap(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// How the JSON reader names a value it did not expect.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      std::string n = jsNumber(v.get<double>());
      if (n.find_first_of(".eEN") == std::string::npos) n += ".0";
      return "floating point `" + n + "`";
    }
    case Json::value_t::string: return "string " + jsQuote(v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<const Json*> lookup(const commands::Request& r, const std::string& key) {
  if (std::holds_alternative<commands::Bytes>(r.body))
    return fail(wrap(key, r.name, "command " + r.name + " expected a value for key " + key +
                                      " but the IPC call used a bytes payload"));
  const Json& body = std::get<Json>(r.body);
  if (!body.is_object() || !body.contains(key)) return fail(wrap(key, r.name, "command " + r.name + " missing required key " + key));
  return &body[key];
}

template <class T>
Result<T> integer(const commands::Request& r, const std::string& key, const char* expected) {
  auto v = lookup(r, key);
  if (!v) return fail(v.reason());
  const Json& j = **v;
  auto typeError = [&] { return fail(wrap(key, r.name, "invalid type: " + unexpected(j) + ", expected " + expected)); };
  auto valueError = [&] { return fail(wrap(key, r.name, "invalid value: " + unexpected(j) + ", expected " + expected)); };
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return valueError();
    return static_cast<T>(u);
  }
  if (j.is_number_integer()) {
    auto s = j.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (s < 0) return valueError();
      return static_cast<T>(s);
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) return valueError();
      return static_cast<T>(s);
    }
  }
  return typeError();
}

}  // namespace

Result<std::string> text(const commands::Request& r, const std::string& key) {
  auto v = lookup(r, key);
  if (!v) return fail(v.reason());
  if (!(*v)->is_string()) return fail(wrap(key, r.name, "invalid type: " + unexpected(**v) + ", expected a string"));
  return (*v)->get<std::string>();
}

Result<std::int32_t> i32(const commands::Request& r, const std::string& key) { return integer<std::int32_t>(r, key, "i32"); }
Result<std::uint64_t> u64(const commands::Request& r, const std::string& key) { return integer<std::uint64_t>(r, key, "u64"); }

Result<bool> boolean(const commands::Request& r, const std::string& key) {
  auto v = lookup(r, key);
  if (!v) return fail(v.reason());
  if (!(*v)->is_boolean()) return fail(wrap(key, r.name, "invalid type: " + unexpected(**v) + ", expected a boolean"));
  return (*v)->get<bool>();
}

Result<Json> notificationJob(const commands::Request& r, commands::NotificationService& service) {
  auto v = lookup(r, "job");
  if (!v) return fail(v.reason());
  if (auto error = service.jobArgumentError(**v)) return fail(wrap("job", r.name, *error));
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

AnswerOrder::Respond AnswerOrder::ticket(const std::shared_ptr<AnswerOrder>& order, Respond respond) {
  std::uint64_t n;
  {
    std::lock_guard lock(order->mutex_);
    n = order->issued_++;
    order->waiting_.emplace(n, Waiting{std::move(respond), std::nullopt});
  }
  return [order, n](commands::Answer answer) { order->settle(n, std::move(answer)); };
}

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
    lock.unlock();
    ready.respond(std::move(*ready.answer));
    lock.lock();
  }
  handing_ = false;
}

bool CommandTable::dispatch(const commands::Request& r, std::function<void(commands::Answer)> respond) {
  using Body = std::function<void(const commands::Request&, std::function<void(commands::Answer)>&)>;
  enum class Lane { main, stems, worker };
  struct Row {
    const char* name;
    Lane lane;
    Body body;
  };
  const std::array<Row, 18> rows = {{
      {"stems_env", Lane::stems, [this](const commands::Request&, auto& respond) { respond(d_.stems.env()); }},
      {"stems_read", Lane::stems, [this](const commands::Request& r, auto& respond) {
         TQ_READ(rel, argument::text(r, "rel"));
         respond(d_.stems.read(*rel));
       }},
      {"stems_write", Lane::stems, [this](const commands::Request& r, auto& respond) { respond(d_.stems.write(r.headers, r.body)); }},
      {"stems_start", Lane::stems, [this](const commands::Request& r, auto& respond) {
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
    if (row.lane != Lane::worker) respond = AnswerOrder::ticket(order_, std::move(respond));
    if (row.lane == Lane::main) {
      row.body(r, respond);
      return true;
    }
    // Arguments are read and the body runs on its lane; an abnormal end still answers.
    auto guarded = [body = row.body, request = r, respond = std::move(respond), lane = row.lane]() mutable {
      const char* what = lane == Lane::stems ? "stems command" : "notification task";
      try {
        body(request, respond);
      } catch (const std::exception& e) {
        respond(commands::Answer::failure(std::string(what) + " ended abnormally: " + e.what()));
      } catch (...) {
        respond(commands::Answer::failure(std::string(what) + " ended abnormally"));
      }
    };
    if (row.lane == Lane::stems) d_.stemsLane(std::move(guarded));
    else d_.offMain(std::move(guarded));
    return true;
  }
  return false;
}

}  // namespace tq::shell
