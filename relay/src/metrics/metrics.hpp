// Counters and a latency histogram, rendered in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace sivra::relay {

// Every update is a relaxed atomic increment or decrement, so any thread may call these without a
// lock.
class Metrics {
 public:
  // Thread-safe; lock-free.
  void requestFinished(unsigned status, double seconds);
  void socketOpened() { liveSockets_.fetch_add(1, std::memory_order_relaxed); }
  void socketClosed() { liveSockets_.fetch_sub(1, std::memory_order_relaxed); }
  void connectionOpened() { connections_.fetch_add(1, std::memory_order_relaxed); }
  void connectionClosed() { connections_.fetch_sub(1, std::memory_order_relaxed); }
  void envelopeQueued(std::int64_t rows) { queued_.fetch_add(rows, std::memory_order_relaxed); }
  void envelopeAcked() { acked_.fetch_add(1, std::memory_order_relaxed); }
  void framesSent(std::int64_t n) { framesSent_.fetch_add(n, std::memory_order_relaxed); }

  std::string render() const;

 private:
  // Upper bounds in seconds for the latency histogram, in ascending order as requestFinished's
  // search requires.
  static constexpr std::array<double, 10> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0};
  // One slot per bound, plus a final slot for requests slower than the last bound.
  std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets_{};
  std::atomic<std::uint64_t> latencyMicros_{0};
  std::atomic<std::uint64_t> requests_{0};
  // Indexed by status / 100, capped at 5; slot 0 holds statuses below 100 and is not rendered.
  std::array<std::atomic<std::uint64_t>, 6> byClass_{};  // 1xx..5xx
  // Signed, because these gauges are decremented as sockets and connections close.
  std::atomic<std::int64_t> liveSockets_{0};
  std::atomic<std::int64_t> connections_{0};
  std::atomic<std::int64_t> queued_{0};
  std::atomic<std::int64_t> acked_{0};
  std::atomic<std::int64_t> framesSent_{0};
};

}  // namespace sivra::relay
