/*
 * Grants one token per call from a per-key bucket that refills continuously at the configured
 * rate, up to the burst size. All buckets sit in one map behind one mutex.
 */
#include "util/rate_limiter.hpp"

#include <algorithm>

namespace sivra::relay {

bool RateLimiter::allow(const std::string& key) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Past 100000 keys, buckets that would be full by now are dropped, since a new bucket starts
  // full anyway.
  if (buckets_.size() > 100000) {
    // Forget buckets that have refilled completely; they carry no information.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double seconds = std::chrono::duration<double>(now - it->second.updated).count();
      if (it->second.tokens + seconds * ratePerSecond_ >= burst_) it = buckets_.erase(it);
      else ++it;
    }
  }
  auto [it, inserted] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& bucket = it->second;
  if (!inserted) {
    const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
    // Example: at 30 per minute (0.5/s), 4 s since the last call adds 2 tokens, capped at burst.
    bucket.tokens = std::min(burst_, bucket.tokens + seconds * ratePerSecond_);
    bucket.updated = now;
  }
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

}  // namespace sivra::relay
