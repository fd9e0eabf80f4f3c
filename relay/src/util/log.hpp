// One line per event on stderr. Never pass tokens, seeds, blobs or addresses.
#pragma once

#include <string_view>

namespace sivra::relay::log {

enum class Level { debug = 0, info = 1, warn = 2, error = 3 };

// Safe to call from any thread; lines are written whole.
void setLevel(Level level);
bool parseLevel(std::string_view text, Level& out);
void write(Level level, std::string_view message);

inline void debug(std::string_view m) { write(Level::debug, m); }
inline void info(std::string_view m) { write(Level::info, m); }
inline void warn(std::string_view m) { write(Level::warn, m); }
inline void error(std::string_view m) { write(Level::error, m); }

}  // namespace sivra::relay::log
