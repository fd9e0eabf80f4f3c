/*
 * Decides which paths get cross-origin headers: anything under /api/ and the exact path /health.
 */
#include "http/cors.hpp"

namespace sivra::relay {

bool wantsCors(std::string_view path) { return path.rfind("/api/", 0) == 0 || path == "/health"; }

}  // namespace sivra::relay
