/*
 * Makes page-suggested download names usable as file names. sanitize_download_name keeps the last
 * path part and drops control bytes, leading dots and spaces, and trailing ones. It also caps the
 * length. unique_download_name then tries numbered variants through the caller's exists callback
 * until one is free.
 */
#include "download_name.hpp"

namespace sivra {

std::string sanitize_download_name(std::string_view suggested) {
    // Keep only the last path component, whichever separator the page used.
    const auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

    std::string name;
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        name += c;
    }
    // For example "..hidden. " becomes "hidden", and ".." becomes empty and then "download".
    const auto first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();

    constexpr std::size_t max_bytes = 200;
    if (name.size() > max_bytes) {
        std::size_t cut = max_bytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name.empty() ? "download" : name;
}

std::string unique_download_name(std::string_view safe_name, const std::function<bool(const std::string&)>& exists) {
    const std::string name(safe_name);
    if (!exists(name)) return name;
    const auto dot = name.find_last_of('.');
    // "report.pdf" yields "report (1).pdf", then "report (2).pdf". A name with no dot gets the
    // number at its end.
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    for (int n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!exists(candidate)) return candidate;
    }
}

} // namespace sivra
