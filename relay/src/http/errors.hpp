// Domain errors that map straight to the JSON error body {error, detail}.
#pragma once

#include <stdexcept>
#include <string>

namespace sivra::relay {

struct ApiError : std::runtime_error {
  ApiError(unsigned status, std::string code, std::string detail = {})
      : std::runtime_error(code), status(status), code(std::move(code)), detail(std::move(detail)) {}
  unsigned status;
  std::string code;    // machine code: "bad_request", "invalid_pubkey", ...
  std::string detail;  // more precise code or text; the code itself when empty
};

// {"error": code, "detail": detail-or-code} as JSON text.
std::string errorBody(const std::string& code, const std::string& detail);

}  // namespace sivra::relay
