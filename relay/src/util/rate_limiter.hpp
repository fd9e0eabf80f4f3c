// Token buckets keyed by address or account, kept in memory only.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sivra::relay {

class RateLimiter {
 public:
  // `perMinute` tokens refill per minute; a bucket holds at most `burst`.
  RateLimiter(double perMinute, double burst) : ratePerSecond_(perMinute / 60.0), burst_(burst) {}

  // Takes one token; false when the bucket is empty. Thread-safe.
  bool allow(const std::string& key);

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point updated;
  };
  double ratePerSecond_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace sivra::relay
