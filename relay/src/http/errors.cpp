/*
 * Builds the JSON error body, reusing the code as the detail when no detail is given.
 */
#include "http/errors.hpp"

#include <nlohmann/json.hpp>

namespace sivra::relay {

std::string errorBody(const std::string& code, const std::string& detail) {
  return nlohmann::json{{"error", code}, {"detail", detail.empty() ? code : detail}}.dump();
}

}  // namespace sivra::relay
