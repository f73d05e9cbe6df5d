#include "webview/key_value_store.h"

#include <QPromise>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>
#include <system_error>

#include "atomic_file.h"
#include "base/data_root.h"
#include "base/js_json.h"

namespace tq::webview {
namespace fs = std::filesystem;

// One thread that runs the asynchronous calls strictly in call order.
class KeyValueStore::Writer {
 public:
  Writer() : thread_([this] { loop(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  template <class T, class F>
  QFuture<T> post(F job) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([promise, job = std::move(job)]() mutable {
        promise->addResult(job());
        promise->finish();
      });
    }
    wake_.notify_one();
    return future;
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and every queued call has run
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

KeyValueStore::KeyValueStore(fs::path file) : file_(std::move(file)), writer_(std::make_unique<Writer>()) {}

KeyValueStore::~KeyValueStore() = default;

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::open(fs::path file) {
  std::unique_ptr<KeyValueStore> store(new KeyValueStore(file));
  if (file.empty()) return store;  // memory only
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  internal::sweepTempFiles(file.parent_path(), file.filename().string());
  if (!fs::exists(file, ec)) return store;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a key-value store: " + file.string());
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) return fail("not a key-value store: " + file.string());
    store->values_[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
  }
  return store;
}

Status KeyValueStore::writeThrough(const std::map<QString, QString>& next) {
  if (file_.empty()) return fail("key-value storage is unavailable (no data folder)");
  Json doc = Json::object();
  for (const auto& [key, value] : next) doc[key.toStdString()] = value.toStdString();
  return internal::replaceFileAtomically(file_, toJsJson(doc));
}

std::optional<QString> KeyValueStore::get(const QString& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Status KeyValueStore::set(const QString& key, const QString& value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return {};
  auto next = values_;
  next[key] = value;
  Status written = writeThrough(next);
  if (written.ok()) values_.swap(next);
  return written;
}

Status KeyValueStore::remove(const QString& key) {
  std::lock_guard lock(mutex_);
  if (!values_.count(key)) return {};
  auto next = values_;
  next.erase(key);
  Status written = writeThrough(next);
  if (written.ok()) values_.swap(next);
  return written;
}

QStringList KeyValueStore::keys() const {
  std::lock_guard lock(mutex_);
  QStringList out;
  for (const auto& entry : values_) out << entry.first;
  return out;
}

Status KeyValueStore::clear() {
  std::lock_guard lock(mutex_);
  if (values_.empty()) return {};
  Status written = writeThrough({});
  if (written.ok()) values_.clear();
  return written;
}

QFuture<std::optional<QString>> KeyValueStore::getAsync(const QString& key) {
  return writer_->post<std::optional<QString>>([this, key] { return get(key); });
}

QFuture<Status> KeyValueStore::setAsync(const QString& key, const QString& value) {
  return writer_->post<Status>([this, key, value] { return set(key, value); });
}

QFuture<Status> KeyValueStore::removeAsync(const QString& key) {
  return writer_->post<Status>([this, key] { return remove(key); });
}

KeyValueStore& localStorage() {
  static std::unique_ptr<KeyValueStore> store = [] {
    auto root = ensureDataRoot();
    std::string reason = root.ok() ? std::string() : root.reason();
    if (root.ok()) {
      auto opened = KeyValueStore::open(*root / "storage" / "app.json");
      if (opened.ok()) return std::move(opened.value());
      reason = opened.reason();
    }
    // The file stays as it is; nothing is saved this session.
    qWarning("[storage] key-value storage unavailable, working in memory only: %s", reason.c_str());
    return std::move(KeyValueStore::open({}).value());
  }();
  return *store;
}

}  // namespace tq::webview
