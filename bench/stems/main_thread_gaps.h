#pragma once
// Why the main thread went quiet: a 1 ms timer measures its gaps, an application event filter
// names every event delivered in between (receiver class and event type) with the time until the
// next one, and the thread's own clocks tell work from waiting: its CPU time, and from the kernel's
// schedstat the time it stood ready on a run queue without a processor (the machine's load, not
// our code); the rest of a gap it was asleep, and a watcher thread samples where in the kernel it
// slept (its wchan, else its kernel stack's first frame past the scheduler: a futex is a lock, a
// poll the event loop, an rwsem the address space's lock), and how late the watcher itself woke.
// Constructed and read on the main thread.

#include <time.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QTimer>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tq::bench {

class MainThreadGaps : public QObject {
 public:
  // `phase` names what the client is doing when a gap ends ("separating 43%").
  explicit MainThreadGaps(std::function<std::string()> phase) : phase_(std::move(phase)) {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(1);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] { onTick(); });
  }
  ~MainThreadGaps() override { stop(); }

  // Where the main thread sat while a tick was overdue, sampled every millisecond from another thread.
  class Watcher {
   public:
    explicit Watcher(const std::atomic<double>& lastTickMs, const QElapsedTimer& clock)
        : main_(static_cast<pid_t>(syscall(SYS_gettid))), last_(lastTickMs), clock_(clock),
          thread_([this] { run(); }) {}
    ~Watcher() {
      stop_ = true;
      thread_.join();
    }
    // The samples since the last call, as "state wchan" -> count.
    std::map<std::string, int> take() {
      std::lock_guard lock(mutex_);
      return std::exchange(samples_, {});
    }

   private:
    void run() {
      const std::string task = "/proc/self/task/" + std::to_string(main_);
      double lastWakeMs = clock_.nsecsElapsed() / 1e6;
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double wakeMs = clock_.nsecsElapsed() / 1e6;
        const double lateMs = wakeMs - lastWakeMs - 1;
        lastWakeMs = wakeMs;
        if (wakeMs - last_.load(std::memory_order_relaxed) < 8) continue;
        // The watcher held back as long as the main thread: the whole process stood still.
        if (lateMs > 8) {
          std::lock_guard lock(mutex_);
          samples_["watcher late " + std::to_string(static_cast<int>(lateMs / 10) * 10) + "+ ms"] += 1;
        }
        std::string stat, wchan;
        std::getline(std::ifstream(task + "/stat"), stat);
        std::getline(std::ifstream(task + "/wchan"), wchan);
        // Kernels that hide wchan still show the stack to root: its first frame past the scheduler.
        if (wchan.empty() || wchan == "0") wchan = sleepingIn(task);
        const auto close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        std::lock_guard lock(mutex_);
        ++samples_[std::string(1, state) + " " + (wchan.empty() ? "-" : wchan)];
      }
    }
    static std::string sleepingIn(const std::string& task) {
      std::ifstream stack(task + "/stack");
      std::string line, first;
      while (std::getline(stack, line)) {
        const auto at = line.find("] ");
        if (at == std::string::npos) continue;
        std::string frame = line.substr(at + 2);
        frame = frame.substr(0, frame.find('+'));
        if (first.empty()) first = frame;
        if (frame.find("schedule") == std::string::npos && frame.find("__switch") == std::string::npos) return frame;
      }
      return first;
    }
    pid_t main_;
    const std::atomic<double>& last_;
    const QElapsedTimer& clock_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, int> samples_;
    std::thread thread_;
  };

  void start() {
    clock_.start();
    lastTickMs_ = 0;
    sharedTickMs_ = 0;
    watcher_ = std::make_unique<Watcher>(sharedTickMs_, clock_);
    lastCpuMs_ = cpuMs();
    lastQueuedMs_ = queuedMs();
    QCoreApplication::instance()->installEventFilter(this);
    // Sleeping in the loop is nobody's event.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                       [this] { closeEvent(clock_.nsecsElapsed() / 1e6); });
    tick_.start();
  }
  void stop() {
    tick_.stop();
    watcher_.reset();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

  double longestMs() const { return longest_; }
  // The most processor time the main thread spent between two ticks: what our code held it for,
  // whatever the machine's load added around it.
  double longestBusyMs() const { return longestBusy_; }
  // The `count` longest gaps, then the `count` in which the main thread itself ran longest.
  void print(std::FILE* out, std::size_t count = 6) const {
    auto byWall = gaps_, byCpu = gaps_;
    std::sort(byWall.begin(), byWall.end(), [](const Gap& a, const Gap& b) { return a.wallMs > b.wallMs; });
    std::sort(byCpu.begin(), byCpu.end(), [](const Gap& a, const Gap& b) { return a.cpuMs > b.cpuMs; });
    std::vector<Gap> gaps(byWall.begin(), byWall.begin() + static_cast<std::ptrdiff_t>(std::min(count, byWall.size())));
    gaps.insert(gaps.end(), byCpu.begin(), byCpu.begin() + static_cast<std::ptrdiff_t>(std::min(count, byCpu.size())));
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      if (i == std::min(count, byWall.size())) std::fprintf(out, "busiest:\n");
      const Gap& g = gaps[i];
      std::fprintf(out, "gap %.1f ms (main thread on CPU %.1f ms, ready without CPU %.1f ms) at %.1f s, %s:", g.wallMs,
                   g.cpuMs, g.queuedMs, g.endMs / 1000, g.phase.c_str());
      for (const auto& e : g.events) std::fprintf(out, " [%s %.1f ms]", e.what.c_str(), e.ms);
      if (!g.sleeps.empty()) std::fprintf(out, " sampled:");
      for (const auto& [where, n] : g.sleeps) std::fprintf(out, " %s x%d", where.c_str(), n);
      std::fprintf(out, "\n");
    }
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const double now = clock_.nsecsElapsed() / 1e6;
    closeEvent(now);
    open_ = {describe(receiver, event), now};
    hasOpen_ = true;
    return false;
  }

 private:
  struct Event {
    std::string what;
    double ms = 0;
  };
  struct Gap {
    double wallMs = 0, cpuMs = 0, queuedMs = 0, endMs = 0;
    std::string phase;
    std::vector<Event> events;
    std::map<std::string, int> sleeps;
  };
  struct Open {
    std::string what;
    double atMs = 0;
  };

  static double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  // The second field of schedstat: nanoseconds spent runnable on a run queue.
  static double queuedMs() {
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long onCpu = 0, waiting = 0;
    in >> onCpu >> waiting;
    return static_cast<double>(waiting) / 1e6;
  }
  static std::string describe(QObject* receiver, QEvent* event) {
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    std::string what = receiver ? receiver->metaObject()->className() : "?";
    what += ' ';
    what += type ? type : std::to_string(static_cast<int>(event->type()));
    return what;
  }
  void closeEvent(double now) {
    if (!hasOpen_) return;
    current_.push_back({open_.what, now - open_.atMs});
    hasOpen_ = false;
  }
  void onTick() {
    const double now = clock_.nsecsElapsed() / 1e6;
    const double cpu = cpuMs();
    const double queued = queuedMs();
    const double gap = now - lastTickMs_ - 1;
    if (gap > 16) {
      Gap g{gap, cpu - lastCpuMs_, queued - lastQueuedMs_, now, phase_(), {}};
      // The events of this gap, longest first; the tick's own is the one still open.
      std::sort(current_.begin(), current_.end(), [](const Event& a, const Event& b) { return a.ms > b.ms; });
      for (std::size_t i = 0; i < std::min<std::size_t>(3, current_.size()); ++i) g.events.push_back(current_[i]);
      if (watcher_) g.sleeps = watcher_->take();
      gaps_.push_back(std::move(g));
    } else if (watcher_) {
      (void)watcher_->take();
    }
    longest_ = std::max(longest_, gap);
    longestBusy_ = std::max(longestBusy_, cpu - lastCpuMs_);
    current_.clear();
    lastTickMs_ = now;
    sharedTickMs_.store(now, std::memory_order_relaxed);
    lastCpuMs_ = cpu;
    lastQueuedMs_ = queued;
  }

  std::function<std::string()> phase_;
  QTimer tick_;
  QElapsedTimer clock_;
  double lastTickMs_ = 0, lastCpuMs_ = 0, lastQueuedMs_ = 0, longest_ = 0, longestBusy_ = 0;
  bool hasOpen_ = false;
  Open open_;
  std::vector<Event> current_;
  std::vector<Gap> gaps_;
  std::atomic<double> sharedTickMs_{0};
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace tq::bench
