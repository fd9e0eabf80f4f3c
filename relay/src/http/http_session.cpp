/*
 * Serves one connection. run starts the TLS handshake or the first read on the connection's
 * strand. onRead turns framing errors into 400 or 413 answers, and handle builds a Request and
 * passes it to the web module or the router. send writes the answer, and onWrite then reads again,
 * closes, or drains. Each asynchronous step holds a shared pointer to the session, so the session
 * lives until its last handler ends; an upgrade to /ws/v1/inbox checks the token in the store and
 * then moves the stream into a WsSession.
 */
#include "http/http_session.hpp"

#include <type_traits>

#include "crypto/crypto.hpp"
#include "http/cors.hpp"
#include "http/errors.hpp"
#include "http/router.hpp"
#include "live/ws_session.hpp"
#include "relay.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "web/web.hpp"

namespace sivra::relay {
namespace {
// Splits on '&', then at the first '='. Key and value are percent-decoded with '+' as a space, and
// a pair with a bad escape or an empty key is skipped. A key without '=' gets an empty value, and
// a repeated key keeps its first value because emplace does not overwrite. For example,
// "a=1&a=2&=x&b" gives {a:"1", b:""}.
void parseQuery(std::string_view text, std::map<std::string, std::string>& out) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto pair = text.substr(0, amp);
    const auto eq = pair.find('=');
    std::string key, value;
    if (percentDecode(pair.substr(0, eq), key, true) &&
        (eq == std::string_view::npos || percentDecode(pair.substr(eq + 1), value, true)) && !key.empty())
      out.emplace(std::move(key), std::move(value));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
}
}  // namespace

template <class Stream>
HttpSession<Stream>::HttpSession(Relay& relay, Stream&& stream, std::string remoteAddress)
    : relay_(relay), stream_(std::move(stream)), remoteAddress_(std::move(remoteAddress)) {
  relay_.metrics().connectionOpened();
}

template <class Stream>
HttpSession<Stream>::~HttpSession() {
  // Runs when the last handler holding a shared pointer to the session has released it, so the
  // metrics connection count follows the object's lifetime.
  relay_.metrics().connectionClosed();
}

template <class Stream>
void HttpSession<Stream>::run() {
  // Start on the connection's strand.
  net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The handshake gets a 30 second deadline, which doRead replaces with kIdle once the
      // handshake is done.
      beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(30));
      self->stream_.async_handshake(ssl::stream_base::server,
                                    beast::bind_front_handler(&HttpSession::onHandshake, self));
    } else {
      self->doRead();
    }
  });
}

template <class Stream>
void HttpSession<Stream>::onHandshake(beast::error_code ec) {
  if (ec) return;  // failed handshakes are common (scanners) and not worth a line
  doRead();
}

template <class Stream>
void HttpSession<Stream>::doRead() {
  // A request_parser handles a single message, so each read gets a fresh one with its limits set
  // again: 2 MiB of body and 16 KiB of headers.
  parser_.emplace();
  parser_->body_limit(kBodyLimit);
  parser_->header_limit(16 * 1024);
  // A client that sends nothing for kIdle (60 s) gets a timeout, and onRead then ends the session
  // without an answer.
  beast::get_lowest_layer(stream_).expires_after(kIdle);
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, this->shared_from_this()));
}

template <class Stream>
void HttpSession<Stream>::onRead(beast::error_code ec, std::size_t) {
  const auto started = std::chrono::steady_clock::now();
  // The client closed cleanly between requests.
  if (ec == http::error::end_of_stream) return doClose();
  if (ec == http::error::body_limit) {
    // The request is cut off mid-body, so keep-alive is impossible. After the 413 is written,
    // onWrite drains and closes instead of reading again. Version 11 is used because the request's
    // own version may not have been parsed.
    drainAfterWrite_ = true;
    return send(Response{413, errorBody("body_too_large", "body_too_large"), "application/json", {}}, false, 11,
                true, false, started);
  }
  // The transport is gone or timed out, so no answer is attempted and the session ends when this
  // handler returns.
  if (ec == beast::error::timeout || ec == net::error::operation_aborted || ec == net::error::eof ||
      ec == net::error::connection_reset || ec == ssl::error::stream_truncated)
    return;
  if (ec) {
    // Any other parse failure gets a 400 with keep-alive off, so onWrite closes afterwards.
    return send(Response{400, errorBody("bad_request", "malformed_http"), "application/json", {}}, false, 11, false,
                false, started);
  }
  // release moves the parsed message out of the parser, which doRead replaces for the next
  // request.
  handle(parser_->release());
}

template <class Stream>
void HttpSession<Stream>::handle(http::request<http::string_body>&& request) {
  const auto started = std::chrono::steady_clock::now();
  const std::string target(request.target());
  const auto question = target.find('?');
  Request req;
  req.method = request.method();
  // The path is kept undecoded here; the router decodes only parameter segments, and wantsCors
  // sees the raw path.
  req.path = target.substr(0, question);
  if (question != std::string::npos) parseQuery(std::string_view(target).substr(question + 1), req.query);
  const bool keepAlive = request.keep_alive();
  const unsigned version = request.version();
  const bool cors = wantsCors(req.path);

  if (websocket::is_upgrade(request)) {
    // Only the inbox path may upgrade; any other upgrade gets a 404 and the connection closes.
    if (req.path != "/ws/v1/inbox")
      return send(Response{404, errorBody("not_found", "not_found"), "application/json", {}}, false, version, false,
                  false, started);
    const auto token = req.query.find("token");
    // A missing token becomes an empty string, which upgrade refuses because it is not 64
    // characters long.
    return upgrade(std::move(request), token == req.query.end() ? std::string() : token->second);
  }
  // Preflights are answered before authentication and rate limiting.
  if (cors && req.method == http::verb::options)
    return send(Response{204, {}, {}, {}}, keepAlive, version, true, false, started);

  // The body and headers are copied only after the upgrade and preflight checks, since those paths
  // pass on the whole request or need nothing more.
  req.body = std::move(request.body());
  req.authorization = std::string(request[http::field::authorization]);
  req.userAgent = std::string(request[http::field::user_agent]);
  // This may be empty when the listener could not read the peer address.
  req.remoteAddress = remoteAddress_;
  const bool head = req.method == http::verb::head;
  auto self = this->shared_from_this();
  // The reply function holds the session alive until the answer is written. It posts to the
  // connection's strand because handlers and storage callbacks may reply from other threads.
  auto call = std::make_shared<Call>(
      relay_, std::move(req), stream_.get_executor(),
      [self, keepAlive, version, cors, head, started](Response response) {
        net::post(self->stream_.get_executor(), [self, response = std::move(response), keepAlive, version, cors, head,
                                                  started]() mutable {
          self->send(std::move(response), keepAlive, version, cors, head, started);
        });
      });
  // The web module claims its paths first; everything else goes to the router.
  if (web::handles(call->request.path)) return web::serve(call);
  relay_.router().dispatch(call);
}

// The token travels in the query (browsers cannot set headers on a WebSocket);
// a bad one refuses the upgrade with 401.
template <class Stream>
void HttpSession<Stream>::upgrade(http::request<http::string_body>&& request, const std::string& token) {
  const auto started = std::chrono::steady_clock::now();
  const auto version = request.version();
  std::optional<crypto::Bytes> bytes;
  // The token must be exactly 64 characters that decode as hex; anything else is refused before
  // the store is touched.
  if (token.size() == 64) bytes = crypto::tryHexToBytes(token);
  if (!bytes) {
    return send(Response{401, errorBody("unauthorized", "missing_or_bad_session"), "application/json", {}}, false,
                version, false, false, started);
  }
  // The account result and the request live in shared pointers, so both store callbacks can reach
  // them and the request outlives this call until run takes it.
  auto account = std::make_shared<std::optional<std::string>>();
  auto shared = std::make_shared<http::request<http::string_body>>(std::move(request));
  auto self = this->shared_from_this();
  // Only the SHA-256 of the token is looked up, and the session's expiry is checked against the
  // current Unix time inside the read.
  relay_.store().read(
      [hash = crypto::sha256(*bytes), account](ReadTx& tx) { *account = tx.sessionAccount(hash, unixNow()); },
      [self, account, shared, version, started](std::exception_ptr error) {
        // The store's completion is moved back onto the connection's strand before the stream is
        // touched.
        net::post(self->stream_.get_executor(), [self, account, shared, version, started, error] {
          // A storage failure is answered like an unknown session, with a 401.
          if (error || !*account) {
            return self->send(
                Response{401, errorBody("unauthorized", "missing_or_bad_session"), "application/json", {}}, false,
                version, false, false, started);
          }
          self->upgraded_ = true;
          // The stream is moved into the WsSession, so from here on this HttpSession must not use
          // stream_; it ends once this handler's captures are released.
          std::make_shared<WsSession<Stream>>(self->relay_, std::move(self->stream_), **account)
              ->run(std::move(*shared));
        });
      });
}

template <class Stream>
void HttpSession<Stream>::send(Response response, bool keepAlive, unsigned version, bool cors, bool /*head*/,
                               std::chrono::steady_clock::time_point started) {
  // The answer uses the request's HTTP version, or 11 when none was parsed.
  auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), version);
  res->set(http::field::server, "sivra-relay");
  // A 204 carries no Content-Type.
  if (!response.contentType.empty() && response.status != 204) res->set(http::field::content_type, response.contentType);
  // Extra headers are set after Server and Content-Type, and set replaces a field, so a handler
  // can override either one.
  for (auto& [name, value] : response.headers) res->set(name, value);
  if (cors) {
    addCorsHeaders(*res);
    // Every API and health answer is marked no-store.
    res->set(http::field::cache_control, "no-store");
  }
  res->keep_alive(keepAlive);
  // The body is dropped for 204 and 304; prepare_payload then sets the length headers from
  // whatever body remains.
  if (response.status != 204 && response.status != 304) res->body() = std::move(response.body);
  res->prepare_payload();
  // The recorded duration runs from when the request was read to now, so it includes handler and
  // store time but not the write.
  relay_.metrics().requestFinished(response.status,
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  // async_write keeps only a reference to the message, so response_ keeps it alive until onWrite.
  response_ = res;
  // A client that stops reading for kIdle makes the write time out.
  beast::get_lowest_layer(stream_).expires_after(kIdle);
  http::async_write(stream_, *res,
                    beast::bind_front_handler(&HttpSession::onWrite, this->shared_from_this(), keepAlive));
}

template <class Stream>
void HttpSession<Stream>::onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
  response_.reset();
  // After a failed write no further operation is started, so the session ends.
  if (ec) return;
  if (drainAfterWrite_) return drainAndClose();
  if (!keepAlive) return doClose();
  doRead();
}

// Plain streams: the first pass half-closes the sending side and sets a 5 second deadline. Each
// later pass reads into scratch_ and throws the data away, until an error, the deadline, or more
// than 16 × kBodyLimit (32 MiB). Adding n + 1 keeps drained_ above zero after the first read even
// when it returns no bytes, so the shutdown runs only once. TLS streams skip the drain and close
// at once.
template <class Stream>
void HttpSession<Stream>::drainAndClose() {
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    return doClose();
  } else {
    if (drained_ == 0) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.expires_after(std::chrono::seconds(5));
    }
    stream_.async_read_some(net::buffer(scratch_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n + 1;
      if (ec || self->drained_ > 16 * kBodyLimit) return;
      self->drainAndClose();
    });
  }
}

template <class Stream>
void HttpSession<Stream>::doClose() {
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
  } else {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
}

// These explicit instantiations match the extern declarations in the header, so the member bodies
// are compiled only in this file.
template class HttpSession<PlainStream>;
template class HttpSession<TlsStream>;

}  // namespace sivra::relay
