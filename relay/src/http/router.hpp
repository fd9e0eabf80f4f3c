// Maps method + path to a handler; answers 404 for unknown paths, 405 for a
// known path with another method, and authenticates routes that need a session
// before their handler runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/call.hpp"

namespace sivra::relay {

enum class Auth { none, session };

class Router {
 public:
  using Handler = std::function<void(const CallPtr&)>;

  // `pattern` is a path whose "{}" segments are parameters, e.g. "/api/v1/messages/{}".
  void add(http::verb method, std::string_view pattern, Auth auth, Handler handler);

  // Runs on the connection's strand; the answer arrives through call->reply.
  void dispatch(const CallPtr& call) const;

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> segments;
    Auth auth;
    Handler handler;
  };
  void authenticate(const CallPtr& call, const Route& route) const;

  std::vector<Route> routes_;
};

// Splits "/a/b/c" into {"a","b","c"} without decoding.
std::vector<std::string> splitPath(std::string_view path);
// Percent-decoding; false on a malformed escape.
bool percentDecode(std::string_view in, std::string& out, bool plusIsSpace = false);

}  // namespace sivra::relay
