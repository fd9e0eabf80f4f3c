/*
 * Builds the host's content-security policy string and embeds it in HTML. content_security_policy
 * splices script hashes into the script directive between two fixed parts. insert_policy_meta
 * escapes that policy into a meta http-equiv element and inserts it after the first <head> opening
 * tag. Without one it uses the <html> tag, then the end of a leading doctype, and finally position
 * 0.
 */
#include "content_policy.hpp"

#include <algorithm>
#include <cctype>

namespace sivra {
namespace {

// With one hash h the result reads "default-src 'self'; script-src 'self' h; style-src …". With no
// hashes, "script-src 'self'" is followed directly by "; style-src".
constexpr std::string_view policy_before_scripts = "default-src 'self'; script-src 'self'";
constexpr std::string_view policy_after_scripts =
    "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
    "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' https: wss:; "
    "frame-src 'self' data: blob:; object-src 'none'; base-uri 'none'";

// Escapes the characters that would end the double-quoted content attribute or open markup; the
// policy's single quotes stay as they are.
std::string escape_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Position just past the opening tag `<name` (followed by '>' or whitespace), or npos.
std::size_t end_of_opening_tag(std::string_view html, std::string_view name) {
    // Works on a lowercased copy so "<HEAD>" matches. tolower keeps every byte's position, so
    // offsets found here hold for the original text.
    auto lower = std::string(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string open = "<" + std::string(name);
    for (std::size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        // A tag name at the very end of the text, with nothing after it, ends the search with
        // npos.
        if (after >= lower.size()) return std::string::npos;
        const char next = lower[after];
        // Skips longer names that share the prefix, such as "<header>" when looking for "<head".
        if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;
        const std::size_t close = lower.find('>', after);
        // Returns the position past the tag's closing '>', so the meta goes after any attributes,
        // e.g. after "<head lang=en>".
        return close == std::string::npos ? std::string::npos : close + 1;
    }
    return std::string::npos;
}

} // namespace

std::string content_security_policy(std::span<const std::string> script_hashes) {
    std::string policy(policy_before_scripts);
    for (const auto& hash : script_hashes) {
        policy += ' ';
        policy += hash;
    }
    policy += policy_after_scripts;
    return policy;
}

std::string insert_policy_meta(std::string_view html, std::string_view policy) {
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
    std::size_t at = end_of_opening_tag(html, "head");
    if (at == std::string::npos) at = end_of_opening_tag(html, "html");
    if (at == std::string::npos) {
        // Keep a leading doctype first so the document stays in standards mode.
        at = 0;
        // A case-insensitive match of the first 9 bytes against "<!doctype"; the doctype must
        // start at byte 0, with no leading whitespace.
        if (html.size() >= 9 && std::equal(html.begin(), html.begin() + 9, "<!doctype",
                                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            const std::size_t close = html.find('>');
            if (close != std::string_view::npos) at = close + 1;
        }
    }
    std::string out;
    out.reserve(html.size() + meta.size());
    out.append(html.substr(0, at));
    out.append(meta);
    out.append(html.substr(at));
    return out;
}

} // namespace sivra
