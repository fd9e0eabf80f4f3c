/*
 * Sends each call's answer at most once and turns thrown errors into JSON error replies. Every
 * helper here ends in reply, so the replied flag guards all of them.
 */
#include "http/call.hpp"

#include "http/errors.hpp"
#include "store/store.hpp"
#include "util/log.hpp"

namespace sivra::relay {

void Call::reply(Response response) {
  // A later reply is dropped without a trace, so a handler that replies and then throws sends
  // nothing more.
  if (replied) return;
  replied = true;
  replyFn(std::move(response));
}

void Call::replyJson(const nlohmann::json& body, unsigned status) {
  reply(Response{status, body.dump(), "application/json", {}});
}

void Call::replyError(unsigned status, const std::string& code, const std::string& detail) {
  reply(Response{status, errorBody(code, detail), "application/json", {}});
}

void Call::replyException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError& e) {
    // ApiError is caught before std::exception because it derives from std::runtime_error and
    // would otherwise get the 500 branch.
    replyError(e.status, e.code, e.detail);
  } catch (const StoreBusy&) {
    replyError(503, "busy");
  } catch (const std::exception& e) {
    log::error(std::string("request failed: ") + e.what());
    replyError(500, "internal");
  } catch (...) {
    log::error("request failed");
    replyError(500, "internal");
  }
}

}  // namespace sivra::relay
