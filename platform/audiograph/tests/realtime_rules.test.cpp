// The audio thread's rules under pressure: a quantum never allocates, a burst of commands larger
// than the queues is applied whole and every command is freed, a full timeline refuses and
// counts, and a control thread posting to a context that does not render never waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "audiograph/context.h"
#include "audiograph/device.h"

using namespace tq::audiograph;

namespace {
std::atomic<long> g_counted{0};
thread_local bool t_counting = false;
}  // namespace

void* operator new(std::size_t n) {
  if (t_counting) g_counted.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Counts the allocations made on this thread while it lives.
struct AllocationsHere {
  long start = g_counted.load();
  AllocationsHere() { t_counting = true; }
  ~AllocationsHere() { t_counting = false; }
  long count() const { return g_counted.load() - start; }
};

struct Tally {
  std::atomic<int> ran{0};
  std::atomic<int> freed{0};
};

// A command payload that reports when it runs and when it is destroyed.
struct Counted {
  Tally* tally;
  explicit Counted(Tally* t) : tally(t) {}
  Counted(Counted&& o) noexcept : tally(std::exchange(o.tally, nullptr)) {}
  Counted(const Counted&) = delete;
  ~Counted() {
    if (tally) tally->freed++;
  }
  void operator()() const { tally->ran++; }
};

TEST(RealtimeRules, ABurstLargerThanTheQueuesIsAppliedWholeAndFreed) {
  auto ctx = OfflineContext::create(2, 48000, 48000);
  Tally tally;
  ctx->renderQuantum();
  ctx->pump();
  // Fill the queue, render without a pump so the applied queue fills too, then post more.
  for (int i = 0; i < 8192; ++i) ctx->post(Counted(&tally));
  ctx->renderQuantum();
  for (int i = 0; i < 100; ++i) ctx->post(Counted(&tally));
  ctx->renderQuantum();
  for (int i = 0; i < 20000 - 8292; ++i) ctx->post(Counted(&tally));
  for (int q = 0; q < 8 && tally.ran < 20000; ++q) {
    ctx->renderQuantum();
    ctx->pump();
  }
  ctx->renderQuantum();
  ctx->pump();
  EXPECT_EQ(tally.ran, 20000);
  EXPECT_EQ(tally.freed, 20000);
}

struct GainRig {
  std::shared_ptr<OfflineContext> ctx = OfflineContext::create(1, 96000, 48000);
  std::shared_ptr<GainNode> g = ctx->createGain(1);
  GainRig() {
    auto src = ctx->createConstantSource();
    src->connect(g);
    g->connect(ctx->destination());
    src->start(0);
  }
  void fill(int events) {
    for (int i = 0; i < events; ++i) g->gain().setValueAtTime(0.5f + 0.001f * static_cast<float>(i), 1.0 + 0.01 * i);
  }
};

TEST(RealtimeRules, AFullTimelineRefusesAndCountsWhatItCannotHold) {
  GainRig rig;
  rig.fill(70);
  rig.ctx->renderQuantum();
  EXPECT_EQ(rig.ctx->refusedAutomationEvents(), 6u);
  const auto out = rig.ctx->startRendering();
  EXPECT_EQ(out.channels[0][static_cast<std::size_t>(1.635 * 48000)], 0.5f + 0.001f * 63);
}

TEST(RealtimeRules, QuantaNeverAllocateEvenWhenAHoldMeetsAFullTimeline) {
  GainRig rig;
  auto& ctx = rig.ctx;
  auto& g = rig.g;
  rig.fill(64);
  ctx->renderQuantum();
  g->gain().cancelAndHoldAtTime(1.9);
  {
    AllocationsHere allocations;
    ctx->renderQuantum();
    EXPECT_EQ(allocations.count(), 0);
  }
  // The hold took: the last kept event stands from its time on.
  const auto out = ctx->startRendering();
  EXPECT_EQ(out.channels[0][static_cast<std::size_t>(1.7 * 48000)], 0.5f + 0.001f * 63);
}

TEST(RealtimeRules, PostingToAContextThatDoesNotRenderNeverWaits) {
  auto ctx = RealtimeContext::create(makeNullOutput(), {48000, 2, 256});
  ctx->suspend();
  Tally tally;
  for (int i = 0; i < 20000; ++i) ctx->post(Counted(&tally));  // more than the queue holds
  EXPECT_GT(ctx->deferredCommands(), 0u);  // kept on this side and reported
  ASSERT_TRUE(ctx->resume().ok());
  for (int i = 0; i < 400 && tally.ran < 20000; ++i) {
    ctx->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ctx->close();
  ctx->pump();
  EXPECT_EQ(tally.ran, 20000);
}

}  // namespace
