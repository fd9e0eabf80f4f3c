// Cross-origin headers of /api/ and /health: any origin (auth is a bearer token, never a cookie).
#pragma once

#include <string_view>

#include "net.hpp"

namespace sivra::relay {

bool wantsCors(std::string_view path);

template <class Body>
void addCorsHeaders(http::response<Body>& response) {
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
  response.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE, OPTIONS");
  response.set(http::field::access_control_max_age, "600");
}

}  // namespace sivra::relay
