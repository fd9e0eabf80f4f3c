#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sivra {

// Turns a file name suggested by a page into one safe to create inside the downloads
// folder: no folder parts, no control characters, not hidden, not "." or "..", at most
// 200 bytes. An empty result becomes "download".
std::string sanitize_download_name(std::string_view suggested);

// First of "name.ext", "name (1).ext", "name (2).ext", … for which `exists` is false.
std::string unique_download_name(std::string_view safe_name, const std::function<bool(const std::string&)>& exists);

} // namespace sivra
