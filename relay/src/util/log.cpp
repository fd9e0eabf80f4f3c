/*
 * Writes timestamped, single-line log records to stderr and drops any record below a process-wide
 * minimum level, which setLevel can change at any time. write builds the whole line first and
 * holds the mutex only around one fwrite, so lines from different threads never interleave.
 */
#include "util/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace sivra::relay::log {
namespace {
// Stored as an int so it can be atomic; starts at info, so debug lines are dropped until setLevel
// lowers it.
std::atomic<int> currentLevel{static_cast<int>(Level::info)};
std::mutex outputMutex;

const char* levelName(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
  }
  return "?";
}
}  // namespace

void setLevel(Level level) { currentLevel.store(static_cast<int>(level)); }

bool parseLevel(std::string_view text, Level& out) {
  if (text == "debug") out = Level::debug;
  else if (text == "info") out = Level::info;
  else if (text == "warn") out = Level::warn;
  else if (text == "error") out = Level::error;
  else return false;
  return true;
}

void write(Level level, std::string_view message) {
  // Compares enum values: with the level at warn (2), info (1) and debug (0) return here.
  if (static_cast<int>(level) < currentLevel.load(std::memory_order_relaxed)) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line;
  line.reserve(message.size() + 48);
  line.append(stamp).append(" ").append(levelName(level)).append(" ");
  // CR and LF become spaces, so one message can never start a second line.
  for (char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::lock_guard lock(outputMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace sivra::relay::log
