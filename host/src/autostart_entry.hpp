#pragma once

#include <string>
#include <string_view>

namespace sivra {

// File name of the per-user XDG autostart entry (in "$XDG_CONFIG_HOME/autostart").
inline constexpr std::string_view autostart_file_name = "Sivra.desktop";

// Quotes a program path for the Exec key of a desktop entry: the path becomes one
// argument whatever characters it holds (spaces, quotes, '$', '%', backslashes).
std::string desktop_exec_argument(std::string_view program_path);

// The autostart entry that starts `program_path` with no arguments at log-on.
std::string autostart_entry_contents(std::string_view program_path);

// Whether an autostart entry's text asks for the program to be started: entries marked
// Hidden or with autostart switched off by the desktop count as disabled.
bool autostart_entry_enabled(std::string_view contents);

} // namespace sivra
