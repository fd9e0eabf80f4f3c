/*
 * Runs one live-channel WebSocket for an account: it accepts the upgrade, registers with the hub,
 * sends a paged catch-up of queued envelopes, then the kept notices, then live frames, and reads
 * client pings and acks. Handlers hold a shared pointer to the session, so it stays alive while an
 * operation is pending. Store results and hub deliveries are posted onto the stream's executor
 * before they touch session state. All output goes through enqueue, which caps the queue and keeps
 * one async_write outstanding. Once closing_ is set, later sends are dropped.
 */
#include "live/ws_session.hpp"

#include <nlohmann/json.hpp>

#include "live/announcement.hpp"
#include "relay.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace sivra::relay {
namespace {
// Accepts exactly 32 characters from 0-9 and lowercase a-f; uppercase hex is rejected.
bool isEnvelopeId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

template <class Stream>
WsSession<Stream>::WsSession(Relay& relay, Stream&& stream, std::string account)
    : relay_(relay), ws_(std::move(stream)), account_(std::move(account)), pingTimer_(ws_.get_executor()) {
  relay_.metrics().socketOpened();
}

template <class Stream>
WsSession<Stream>::~WsSession() {
  // The hub entry is removed by raw pointer, because weak_from_this can no longer be locked inside
  // the destructor.
  if (registered_) relay_.hub().remove(account_, this);
  relay_.metrics().socketClosed();
}

template <class Stream>
void WsSession<Stream>::run(http::request<http::string_body> request) {
  // Turns off the TCP stream's own timer; the WebSocket idle timeout set below takes over.
  beast::get_lowest_layer(ws_).expires_never();
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  // With the server pinging every 30 seconds, a client that answers nothing is closed after about
  // three missed pings.
  timeouts.idle_timeout = std::chrono::seconds(90);  // a socket silent this long is closed
  timeouts.keep_alive_pings = false;                 // the JSON ping below keeps clients talking
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "sivra-relay"); }));
  ws_.read_message_max(kMaxFrameFromClient);
  ws_.auto_fragment(false);
  // Binding shared_from_this keeps the session alive until the handshake handler runs.
  ws_.async_accept(request, beast::bind_front_handler(&WsSession::onAccept, this->shared_from_this()));
}

template <class Stream>
void WsSession<Stream>::onAccept(beast::error_code ec) {
  if (ec) return;  // handshake failed; nothing was registered
  // Register before reading the queue, so nothing that commits meanwhile is missed.
  relay_.hub().add(account_, this, this->weak_from_this());
  registered_ = true;
  log::debug("live: socket opened");
  requestCatchupPage();
  schedulePing();
  doRead();
}

template <class Stream>
void WsSession<Stream>::doRead() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::onRead, this->shared_from_this()));
}

template <class Stream>
void WsSession<Stream>::onRead(beast::error_code ec, std::size_t) {
  if (ec) {
    // The read loop is not restarted, so the session ends once the write and timer handlers have
    // also let go of it.
    closing_ = true;
    pingTimer_.cancel();
    if (ec == websocket::error::message_too_big) log::info("live: frame over the limit, socket closed");
    return;
  }
  // Binary frames are discarded and answered with bad_frame, and the socket stays open.
  if (!ws_.got_text()) {
    buffer_.consume(buffer_.size());
    sendError("bad_frame");
  } else {
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    handleText(text);
  }
  // After a large message (up to 64 KiB), this releases the buffer's memory instead of keeping it
  // for the life of the socket.
  if (buffer_.capacity() > 4096) buffer_.shrink_to_fit();
  doRead();
}

template <class Stream>
void WsSession<Stream>::handleText(const std::string& text) {
  // Uses the non-throwing parse, so malformed JSON yields a discarded value instead of an
  // exception.
  const auto frame = nlohmann::json::parse(text, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return sendError("bad_json");
  const auto type = frame.find("type");
  if (type == frame.end() || !type->is_string()) return sendError("bad_request");
  const auto& kind = type->get_ref<const std::string&>();
  // A pong gets no reply; a ping is answered with a pong.
  if (kind == "pong" || kind == "ping") {
    if (kind == "ping") enqueue(makeFrame(R"({"type":"pong"})"));
    return;
  }
  if (kind == "ack") {
    const auto id = frame.find("envelope_id");
    if (id == frame.end() || !id->is_string() || !isEnvelopeId(id->get_ref<const std::string&>()))
      return sendError("bad_envelope_id");
    // The flag is shared between the write and its completion. The completion captures the Relay
    // pointer, not the session, so it does not keep the session alive.
    auto removed = std::make_shared<bool>(false);
    Relay* relay = &relay_;
    relay_.store().write(
        [account = account_, envelopeId = id->get<std::string>(), removed](WriteTx& tx) {
          *removed = tx.ackQueued(account, envelopeId);
        },
        [relay, removed](std::exception_ptr error) {
          // Counts only when a row was actually removed, so a repeated ack for the same envelope
          // is counted once.
          if (!error && *removed) relay->metrics().envelopeAcked();
        });
    return;
  }
  sendError("unknown_type");
}

template <class Stream>
void WsSession<Stream>::sendError(const std::string& detail) {
  enqueue(makeFrame(nlohmann::json{{"type", "error"}, {"detail", detail}}.dump()));
}

template <class Stream>
void WsSession<Stream>::deliver(Frame frame) {
  // deliver can be called from any thread (the hub calls it outside its lock). Posting moves the
  // work onto the session's executor, and self keeps the session alive until then.
  net::post(ws_.get_executor(), [self = this->shared_from_this(), frame = std::move(frame)]() mutable {
    if (self->closing_) return;
    if (self->catchingUp_) {
      // During catch-up, pending_ is capped at 1024 frames with no byte limit; the 1025th frame
      // closes the socket.
      if (self->pending_.size() >= kMaxQueuedFrames) return self->closeForOverflow();
      self->pending_.push_back(std::move(frame));
      return;
    }
    self->enqueue(std::move(frame));
  });
}

template <class Stream>
void WsSession<Stream>::enqueue(Frame frame) {
  if (closing_) return;
  // Either limit closes the socket: 1024 queued frames, or queued bytes that would pass 8 MiB.
  if (queue_.size() >= kMaxQueuedFrames || queuedBytes_ + frame->size() > kMaxQueuedBytes)
    return closeForOverflow();
  queuedBytes_ += frame->size();
  queue_.push_back(std::move(frame));
  // Only one async_write may be in flight; onWrite starts the next one.
  if (!writing_) doWrite();
}

template <class Stream>
void WsSession<Stream>::doWrite() {
  writing_ = true;
  ws_.text(true);
  // The buffer points into the string owned by queue_.front(), which stays queued until onWrite
  // pops it.
  ws_.async_write(net::buffer(*queue_.front()),
                  beast::bind_front_handler(&WsSession::onWrite, this->shared_from_this()));
}

template <class Stream>
void WsSession<Stream>::onWrite(beast::error_code ec, std::size_t) {
  if (ec) {
    closing_ = true;
    writing_ = false;
    pingTimer_.cancel();
    return;
  }
  queuedBytes_ -= queue_.front()->size();
  queue_.pop_front();
  relay_.metrics().framesSent(1);
  if (!queue_.empty()) return doWrite();
  writing_ = false;
  // A catch-up page that was deferred because writes were in flight is requested only once the
  // queue has fully drained.
  if (pageWanted_) {
    pageWanted_ = false;
    requestCatchupPage();
  }
}

// A slow or stuck client is dropped rather than allowed to grow memory; it
// catches up after reconnecting.
template <class Stream>
void WsSession<Stream>::closeForOverflow() {
  // Idempotent. Closing the socket fails the pending read and write, and their handlers then
  // release the session.
  if (closing_) return;
  closing_ = true;
  log::info("live: write queue over its limit, socket closed");
  pingTimer_.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

template <class Stream>
void WsSession<Stream>::requestCatchupPage() {
  if (closing_) return;
  auto page = std::make_shared<std::vector<QueuedEnvelope>>();
  auto self = this->shared_from_this();
  relay_.store().read(
      [account = account_, cursor = catchupCursor_, page](ReadTx& tx) {
        *page = tx.queuePage(account, cursor, kCatchupPage, unixNow());
      },
      [self, page](std::exception_ptr error) {
        // The store's completion may run on another thread, so the result is handled on the
        // stream's executor.
        net::post(self->ws_.get_executor(), [self, page, error] {
          if (error) {
            log::error("live: catch-up read failed");
            // A failed catch-up read closes the socket; the client catches up on its next
            // connection.
            return self->closeForOverflow();
          }
          self->onCatchupPage(std::move(*page));
        });
      });
}

template <class Stream>
void WsSession<Stream>::onCatchupPage(std::vector<QueuedEnvelope> page) {
  if (closing_) return;
  // Only a full page suggests more rows remain. For example, 500 rows leads to another request,
  // while 499 goes on to the notices.
  const bool full = page.size() == static_cast<std::size_t>(kCatchupPage);
  // The first catchup frame is always sent, even when it is empty, so the client sees one after
  // connecting. A later empty page sends nothing.
  if (!page.empty() || !firstPageSent_) {
    nlohmann::json envelopes = nlohmann::json::array();
    for (const auto& row : page) envelopes.push_back(announcement(row.envelope));
    // The next read continues after the seq of the last row sent.
    if (!page.empty()) catchupCursor_ = page.back().seq;
    firstPageSent_ = true;
    enqueue(makeFrame(nlohmann::json{{"type", "catchup"}, {"envelopes", std::move(envelopes)}}.dump()));
  }
  if (full) {
    // Ask for the next page once this one is on the wire.
    if (writing_) pageWanted_ = true;
    else requestCatchupPage();
    return;
  }
  sendKeptNotices();
}

template <class Stream>
void WsSession<Stream>::sendKeptNotices() {
  // Notices are read only after the last catch-up page, so they follow the queued envelopes on the
  // wire.
  auto notices = std::make_shared<std::vector<StoredNotice>>();
  auto self = this->shared_from_this();
  relay_.store().read([account = account_, notices](ReadTx& tx) { *notices = tx.notices(account, unixNow()); },
                      [self, notices](std::exception_ptr error) {
                        net::post(self->ws_.get_executor(), [self, notices, error] {
                          if (!error && !notices->empty() && !self->closing_) {
                            std::vector<std::int64_t> ids;
                            for (auto& n : *notices) {
                              ids.push_back(n.id);
                              self->enqueue(makeFrame(std::move(n.frame)));
                            }
                            // Deletion is requested only after the notices are queued, and its
                            // result is not awaited.
                            self->relay_.store().write([ids](WriteTx& tx) { tx.deleteNotices(ids); }, nullptr);
                          }
                          // Runs even after a read error or when there are no notices, so live
                          // frames are always released from pending_.
                          self->finishCatchup();
                        });
                      });
}

template <class Stream>
void WsSession<Stream>::finishCatchup() {
  catchingUp_ = false;
  // Flushes in arrival order. If enqueue closes the socket partway through, the loop stops and the
  // rest is discarded.
  while (!pending_.empty() && !closing_) {
    enqueue(std::move(pending_.front()));
    pending_.pop_front();
  }
  pending_.clear();
}

template <class Stream>
void WsSession<Stream>::schedulePing() {
  pingTimer_.expires_after(std::chrono::seconds(30));
  // Holds only a weak pointer, so a waiting timer does not keep the session alive; cancel ends it
  // with an error code.
  pingTimer_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self || self->closing_) return;
    self->enqueue(makeFrame(R"({"type":"ping"})"));
    self->schedulePing();
  });
}

// Explicit instantiation for the two stream types, matching the extern declarations.
template class WsSession<PlainStream>;
template class WsSession<TlsStream>;

}  // namespace sivra::relay
