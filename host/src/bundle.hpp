#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sivra {

// One file of the UI bundle as compiled into the executable.
struct BundleEntry {
    std::string_view key;                  // path relative to the client build, with a leading "/"
    std::span<const unsigned char> data;   // the file's bytes, Brotli-compressed
    std::size_t original_size;             // size after decompression
};

// The table generated at build time from the client's output directory, sorted by key.
std::span<const BundleEntry> compiled_bundle();

} // namespace sivra
