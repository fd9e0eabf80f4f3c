// One live-channel WebSocket. Owns a bounded write queue (one outstanding
// async_write at a time), sends the catch-up in pages of at most 500
// announcements with flow control, then the kept notices, then live frames.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "live/hub.hpp"
#include "net.hpp"
#include "store/types.hpp"

namespace sivra::relay {

class Relay;

template <class Stream>
class WsSession final : public LiveSink, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Relay& relay, Stream&& stream, std::string account);
  ~WsSession() override;

  // Completes the upgrade; call once, on the connection's strand.
  void run(http::request<http::string_body> request);
  void deliver(Frame frame) override;

  static constexpr std::size_t kMaxFrameFromClient = 64 * 1024;
  static constexpr std::size_t kMaxQueuedFrames = 1024;
  static constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
  static constexpr int kCatchupPage = 500;

 private:
  void onAccept(beast::error_code ec);
  void doRead();
  void onRead(beast::error_code ec, std::size_t bytes);
  void handleText(const std::string& text);
  void enqueue(Frame frame);
  void doWrite();
  void onWrite(beast::error_code ec, std::size_t bytes);
  void requestCatchupPage();
  void onCatchupPage(std::vector<QueuedEnvelope> page);
  void sendKeptNotices();
  void finishCatchup();
  void schedulePing();
  void closeForOverflow();
  void sendError(const std::string& detail);

  Relay& relay_;
  websocket::stream<Stream> ws_;
  std::string account_;
  beast::flat_buffer buffer_;
  std::deque<Frame> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool registered_ = false;
  // Catch-up state: live frames wait in pending_ until the catch-up is out.
  bool catchingUp_ = true;
  bool pageWanted_ = false;  // the next page is requested once the queue drains
  std::int64_t catchupCursor_ = 0;
  bool firstPageSent_ = false;
  std::deque<Frame> pending_;
  net::steady_timer pingTimer_;
};

extern template class WsSession<PlainStream>;
extern template class WsSession<TlsStream>;

}  // namespace sivra::relay
