#pragma once

#include "bundle.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sivra {

// Percent-decodes a URL path; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Maps a request path to the key of the bundle entry that answers it. `has_key` tells
// whether the table holds a key (keys carry a leading "/"). Paths that match nothing
// resolve to "/index.html", so a request never fails.
template <typename HasKey>
std::string resolve_bundle_key(std::string_view request_path, const HasKey& has_key);

// Media type sent for a bundle key, chosen by its extension.
std::string_view media_type_for(std::string_view key);

// What the host answers for one request on its own origin.
struct BundleResponse {
    std::string key;                      // the resolved bundle key
    std::string media_type;
    std::string body;                     // decompressed bytes (with the policy element for HTML)
    std::optional<std::string> content_security_policy;   // header value, HTML only
};

// Serves requests from a compiled bundle table. Safe to call from the UI thread only
// in the sense that it holds no mutable state: every call is independent.
class BundleServer {
public:
    BundleServer(std::span<const BundleEntry> entries, std::string policy);

    // Answers a request path; std::nullopt only when the table lacks an index document
    // or an entry cannot be decompressed.
    std::optional<BundleResponse> serve(std::string_view request_path) const;

    bool contains(std::string_view key) const { return find(key) != nullptr; }

private:
    const BundleEntry* find(std::string_view key) const;

    std::span<const BundleEntry> entries_;
    std::string policy_;
};

// Decompresses one entry; std::nullopt on corrupt data or a size mismatch.
std::optional<std::string> decompress_entry(const BundleEntry& entry);

template <typename HasKey>
std::string resolve_bundle_key(std::string_view request_path, const HasKey& has_key) {
    std::string_view path = request_path;
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";

    const std::string key = "/" + decoded;
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if (has_key(candidate)) return candidate;
    }
    return "/index.html";
}

} // namespace sivra
