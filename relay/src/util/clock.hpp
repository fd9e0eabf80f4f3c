#pragma once

#include <chrono>
#include <cstdint>

namespace sivra::relay {
// Whole Unix seconds from the system clock.
inline std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace sivra::relay
