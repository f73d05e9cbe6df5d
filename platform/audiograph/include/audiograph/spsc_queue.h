#pragma once
// Bounded single-producer single-consumer queue without locks or allocation after construction.
// The control thread uses it to hand graph changes to the audio thread and back.

#include <atomic>
#include <cstddef>
#include <vector>

namespace tq::audiograph {

template <class T>
class SpscQueue {
 public:
  explicit SpscQueue(std::size_t capacity) : slots_(capacity + 1) {}

  bool push(const T& v) {
    const auto tail = tail_.load(std::memory_order_relaxed);
    const auto next = (tail + 1) % slots_.size();
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = v;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const auto head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = slots_[head];
    head_.store((head + 1) % slots_.size(), std::memory_order_release);
    return true;
  }

  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
  // Producer side: whether the next push will succeed (the consumer only ever makes more room).
  bool hasRoom() const {
    return (tail_.load(std::memory_order_relaxed) + 1) % slots_.size() != head_.load(std::memory_order_acquire);
  }

 private:
  std::vector<T> slots_;
  // Each side stores its own index with release after touching a slot and loads the other's with
  // acquire, so a slot is never read before it is written nor written before it is read; an index's
  // own side reads it relaxed.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

// Interleaved float ring between a device thread and the graph (capture, recording taps).
class SampleRing {
 public:
  SampleRing(int channels, std::size_t frames) : channels_(channels), data_((frames + 1) * channels) {}
  int channels() const { return channels_; }
  // Writes as many whole frames as fit; answers how many were written.
  std::size_t write(const float* interleaved, std::size_t frames);
  // Reads up to `frames` whole frames; answers how many were read.
  std::size_t read(float* interleaved, std::size_t frames);
  std::size_t availableFrames() const;

 private:
  std::size_t capacityFrames() const { return data_.size() / channels_ - 1; }
  int channels_;
  std::vector<float> data_;
  // As SpscQueue: release on the own index after the samples, acquire on the other's.
  alignas(64) std::atomic<std::size_t> readFrame_{0};
  alignas(64) std::atomic<std::size_t> writeFrame_{0};
};

}  // namespace tq::audiograph
