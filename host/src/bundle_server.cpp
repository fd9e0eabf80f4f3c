/*
 * Serves the compiled UI bundle. serve resolves a request path to a table key through
 * resolve_bundle_key, checking candidates with contains. It then looks the key up with find and
 * Brotli-decompresses the entry. For HTML it adds the content-security policy twice: as a meta
 * element in the body and as the header value.
 */
#include "bundle_server.hpp"

#include "content_policy.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace sivra {
namespace {

// Returns -1 for any character that is not a hex digit, and percent_decode then copies the '%'
// unchanged.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

// Matched by suffix with ends_with, so the match is case-sensitive: "/A.PNG" falls through to
// application/octet-stream.
constexpr std::array media_types{
    MediaType{".html", "text/html"},
    MediaType{".js", "text/javascript"},
    MediaType{".mjs", "text/javascript"},
    MediaType{".css", "text/css"},
    MediaType{".png", "image/png"},
    MediaType{".webmanifest", "application/manifest+json"},
    MediaType{".json", "application/json"},
    MediaType{".svg", "image/svg+xml"},
    MediaType{".ico", "image/x-icon"},
    MediaType{".jpg", "image/jpeg"},
    MediaType{".jpeg", "image/jpeg"},
    MediaType{".webp", "image/webp"},
    MediaType{".gif", "image/gif"},
    MediaType{".woff2", "font/woff2"},
    MediaType{".woff", "font/woff"},
    MediaType{".wasm", "application/wasm"},
    MediaType{".txt", "text/plain"},
    MediaType{".mp3", "audio/mpeg"},
    MediaType{".ogg", "audio/ogg"},
    MediaType{".wav", "audio/wav"},
};

} // namespace

// For example "a%2Fb" becomes "a/b", while "%zz" and a trailing "%4" are copied as they are,
// because two hex digits must follow the '%'.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string_view media_type_for(std::string_view key) {
    for (const auto& entry : media_types) {
        if (ends_with(key, entry.extension)) return entry.type;
    }
    return "application/octet-stream";
}

std::optional<std::string> decompress_entry(const BundleEntry& entry) {
    // The buffer is sized to the declared original size, and decoded_size carries that capacity in
    // and the real output size out. Output that is too large fails inside Brotli, and output that
    // is too short is rejected by the size check.
    std::string out(entry.original_size, '\0');
    std::size_t decoded_size = out.size();
    const auto result = BrotliDecoderDecompress(
        entry.data.size(), entry.data.data(), &decoded_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.original_size) return std::nullopt;
    return out;
}

BundleServer::BundleServer(std::span<const BundleEntry> entries, std::string policy)
    : entries_(entries), policy_(std::move(policy)) {}

// The binary search needs the table sorted by key in string_view order. A miss falls back to a
// full linear scan, so every miss costs a pass over the table.
const BundleEntry* BundleServer::find(std::string_view key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const BundleEntry& e, std::string_view k) { return e.key < k; });
    if (it != entries_.end() && it->key == key) return &*it;
    // Tolerate an unsorted table (tests build small ones by hand).
    const auto linear = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const BundleEntry& e) { return e.key == key; });
    return linear == entries_.end() ? nullptr : &*linear;
}

std::optional<BundleResponse> BundleServer::serve(std::string_view request_path) const {
    // Tries "/x", then "/x.html", then "/x/index.html" against this table, and otherwise settles
    // on "/index.html".
    const std::string key =
        resolve_bundle_key(request_path, [this](const std::string& k) { return contains(k); });
    const BundleEntry* entry = find(key);
    // Reached only when even "/index.html" is missing from the table.
    if (entry == nullptr) return std::nullopt;
    auto body = decompress_entry(*entry);
    if (!body) return std::nullopt;

    BundleResponse response;
    response.key = key;
    response.media_type = std::string(media_type_for(key));
    // Only ".html" keys get the policy; for every other key content_security_policy stays empty.
    if (ends_with(key, ".html")) {
        response.body = insert_policy_meta(*body, policy_);
        response.content_security_policy = policy_;
    } else {
        response.body = std::move(*body);
    }
    return response;
}

} // namespace sivra
