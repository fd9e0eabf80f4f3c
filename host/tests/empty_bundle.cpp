// The unit tests never serve the compiled client; they build their own tables.
#include "bundle.hpp"

namespace sivra {
std::span<const BundleEntry> compiled_bundle() { return {}; }
} // namespace sivra
