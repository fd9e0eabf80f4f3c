// One API request on its way through the router and a handler.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "net.hpp"

namespace sivra::relay {

struct Relay;

struct Response {
  unsigned status = 200;
  std::string body;                                       // JSON text unless contentType says otherwise
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
};

struct Request {
  http::verb method = http::verb::unknown;
  std::string path;                          // decoded path without query
  std::map<std::string, std::string> query;  // decoded query parameters
  std::string body;
  std::string authorization;
  std::string userAgent;
  std::string remoteAddress;  // kept in memory only (rate limits, daily hash)
};

// Shared by the router, the handler and its storage jobs; `reply` may be called
// from any thread exactly once.
struct Call : std::enable_shared_from_this<Call> {
  Relay& relay;
  Request request;
  std::vector<std::string> params;  // path parameters in order
  std::string account;              // authenticated public key, when the route needs one
  net::any_io_executor executor;    // the connection's strand
  std::function<void(Response)> replyFn;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool replied = false;

  Call(Relay& r, Request req, net::any_io_executor ex, std::function<void(Response)> fn)
      : relay(r), request(std::move(req)), executor(std::move(ex)), replyFn(std::move(fn)) {}

  void reply(Response response);
  void replyJson(const nlohmann::json& body, unsigned status = 200);
  void replyEmpty(unsigned status = 200) { replyJson(nlohmann::json::object(), status); }
  void replyError(unsigned status, const std::string& code, const std::string& detail = {});
  // Maps ApiError to its body, anything else to 500 "internal".
  void replyException(std::exception_ptr error);
};

using CallPtr = std::shared_ptr<Call>;

}  // namespace sivra::relay
