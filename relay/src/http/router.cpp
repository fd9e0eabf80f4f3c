/*
 * Matches request paths against the registered routes in registration order, segment by segment,
 * and percent-decodes only parameter segments. The first route that matches both path and method
 * runs, either at once or after authenticate has looked up the session. Exceptions a handler
 * throws synchronously become error replies. When no route matches fully, the methods of the
 * routes whose path matched form the Allow header of a 405.
 */
#include "http/router.hpp"

#include "crypto/crypto.hpp"
#include "http/errors.hpp"
#include "relay.hpp"
#include "util/clock.hpp"

namespace sivra::relay {

// One leading slash is dropped and every other slash splits. So "/a/" gives {"a", ""}, "/" and ""
// both give {""}, and "//a" gives {"", "a"}.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  if (!path.empty() && path.front() == '/') start = 1;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    out.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool percentDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  out.reserve(in.size());
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // An escape needs two more characters: in "a%4" the '%' is at index 1, and 1 + 2 >= 3 fails
      // the decode.
      if (i + 2 >= in.size()) return false;
      const int hi = hexValue(in[i + 1]);
      const int lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // For example, "%4A" gives 4 × 16 + 10 = 74, which is 'J'.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

void Router::add(http::verb method, std::string_view pattern, Auth auth, Handler handler) {
  routes_.push_back(Route{method, splitPath(pattern), auth, std::move(handler)});
}

void Router::dispatch(const CallPtr& call) const {
  const auto segments = splitPath(call->request.path);
  bool pathKnown = false;
  std::string allowed;
  for (const auto& route : routes_) {
    // Segment counts must match exactly, so a trailing slash makes a path miss routes written
    // without one.
    if (route.segments.size() != segments.size()) continue;
    std::vector<std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      // Decoding happens after splitting, so a parameter may contain '/' from "%2F". An empty
      // parameter segment never matches.
      if (route.segments[i] == "{}") {
        std::string decoded;
        if (segments[i].empty() || !percentDecode(segments[i], decoded)) match = false;
        else params.push_back(std::move(decoded));
      } else if (route.segments[i] != segments[i]) {
        match = false;
      }
    }
    if (!match) continue;
    pathKnown = true;
    // A matching path with another method is only noted. For example, routes for GET and DELETE on
    // a path answer a PUT with 405 and "Allow: GET, DELETE". A HEAD request matches only a route
    // registered for HEAD.
    if (route.method != call->request.method) {
      if (!allowed.empty()) allowed += ", ";
      allowed += std::string(http::to_string(route.method));
      continue;
    }
    call->params = std::move(params);
    if (route.auth == Auth::session) {
      // authenticate replies later through the store callback, so dispatch returns right away.
      authenticate(call, route);
      return;
    }
    try {
      route.handler(call);
    } catch (...) {
      // Only exceptions thrown before the handler returns are caught here; work it starts
      // asynchronously must reply on its own.
      call->replyException(std::current_exception());
    }
    return;
  }
  if (pathKnown) {
    Response response{405, errorBody("method_not_allowed", "method_not_allowed"), "application/json", {}};
    response.headers.emplace_back("Allow", allowed);
    call->reply(std::move(response));
  } else {
    call->replyError(404, "not_found");
  }
}

// Looks the bearer token up on a reader; the handler then runs on the
// connection's strand with call->account set.
void Router::authenticate(const CallPtr& call, const Route& route) const {
  const std::string& header = call->request.authorization;
  constexpr std::string_view prefix = "Bearer ";
  // The header must be exactly "Bearer " followed by 64 characters; the scheme is matched
  // case-sensitively.
  if (header.size() != prefix.size() + 64 || header.compare(0, prefix.size(), prefix) != 0) {
    call->replyError(401, "unauthorized", "missing_or_bad_session");
    return;
  }
  const auto token = crypto::tryHexToBytes(std::string_view(header).substr(prefix.size()));
  if (!token) {
    call->replyError(401, "unauthorized", "missing_or_bad_session");
    return;
  }
  // Only the hash of the token is sent to the store.
  auto tokenHash = crypto::sha256(*token);
  auto account = std::make_shared<std::optional<std::string>>();
  // The pointer refers into routes_, which must not change while a lookup is pending, since add
  // could reallocate the vector.
  const Handler* handler = &route.handler;
  call->relay.store().read(
      [tokenHash = std::move(tokenHash), account](ReadTx& tx) { *account = tx.sessionAccount(tokenHash, unixNow()); },
      [call, account, handler](std::exception_ptr error) {
        // The handler always runs on the connection's strand, whatever thread completed the read.
        net::post(call->executor, [call, account, handler, error] {
          // replyException maps store failures, for example StoreBusy to 503 "busy".
          if (error) return call->replyException(error);
          if (!*account) return call->replyError(401, "unauthorized", "missing_or_bad_session");
          call->account = **account;
          try {
            (*handler)(call);
          } catch (...) {
            call->replyException(std::current_exception());
          }
        });
      });
}

}  // namespace sivra::relay
