// One HTTP/1.1 connection (plain or TLS): reads a request, routes it, writes the
// answer, and repeats while keep-alive; hands live-channel upgrades to WsSession.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "http/call.hpp"
#include "net.hpp"

namespace sivra::relay {

class Relay;

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Relay& relay, Stream&& stream, std::string remoteAddress);
  ~HttpSession();

  void run();

  static constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;
  static constexpr std::chrono::seconds kIdle{60};

 private:
  void onHandshake(beast::error_code ec);
  void doRead();
  void onRead(beast::error_code ec, std::size_t bytes);
  void handle(http::request<http::string_body>&& request);
  void upgrade(http::request<http::string_body>&& request, const std::string& token);
  void send(Response response, bool keepAlive, unsigned version, bool cors, bool head,
            std::chrono::steady_clock::time_point started);
  void onWrite(bool keepAlive, beast::error_code ec, std::size_t bytes);
  void doClose();
  // After refusing a request mid-body: stop sending, read and drop what the
  // client still sends (bounded), so it can read the refusal before the close.
  void drainAndClose();

  Relay& relay_;
  Stream stream_;
  std::string remoteAddress_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
  bool upgraded_ = false;
  bool drainAfterWrite_ = false;
  std::size_t drained_ = 0;
  std::array<char, 16384> scratch_{};
};

extern template class HttpSession<PlainStream>;
extern template class HttpSession<TlsStream>;

}  // namespace sivra::relay
