/*
 * Writes and reads the per-user autostart desktop entry. autostart_entry_contents builds the entry
 * text and quotes the program path for its Exec key through desktop_exec_argument.
 * autostart_entry_enabled reads an existing entry's text line by line and decides whether it still
 * starts the program.
 */
#include "autostart_entry.hpp"

#include "app_identity.hpp"

#include <sstream>

namespace sivra {
namespace {

// Strips spaces, tabs and carriage returns, so CRLF lines parse like LF ones; an all-blank line
// gives an empty view.
std::string_view trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

} // namespace

// Escapes in two passes. For /opt/a$b the first loop gives "/opt/a\$b" with the quotes, and the
// second doubles the backslash, giving "/opt/a\\$b".
std::string desktop_exec_argument(std::string_view program_path) {
    // Inside double quotes the Exec syntax requires '"', '`', '$' and '\' to be escaped
    // with a backslash, and a literal '%' is written "%%". The string-value level of the
    // desktop entry then doubles every backslash once more.
    std::string quoted = "\"";
    for (char c : program_path) {
        switch (c) {
        case '"': case '`': case '$': quoted += "\\"; quoted += c; break;
        case '\\': quoted += "\\\\"; break;
        case '%': quoted += "%%"; break;
        default: quoted += c;
        }
    }
    quoted += '"';

    // The second pass also writes a newline as \n, so a path holding one still leaves the Exec
    // value on one line.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string autostart_entry_contents(std::string_view program_path) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + std::string(identity::product_name) + "\n";
    text += "Comment=" + std::string(identity::description) + "\n";
    text += "Exec=" + desktop_exec_argument(program_path) + "\n";
    text += "Terminal=false\n";
    text += "StartupNotify=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

// Only keys inside a [Desktop Entry] group count, and their order does not matter. Text with no
// such group, an empty file for example, gives false.
bool autostart_entry_enabled(std::string_view contents) {
    std::istringstream lines{std::string(contents)};
    std::string line;
    bool in_main_group = false;
    bool seen_main_group = false;
    while (std::getline(lines, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Any other group header ends the main group, and a repeated [Desktop Entry] header
            // enters it again.
            in_main_group = text == "[Desktop Entry]";
            seen_main_group = seen_main_group || in_main_group;
            continue;
        }
        if (!in_main_group) continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(text.substr(0, equals));
        const std::string_view value = trim(text.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return seen_main_group;
}

} // namespace sivra
