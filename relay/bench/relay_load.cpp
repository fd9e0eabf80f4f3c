// Load figures for the relay on loopback (not a test):
//   1. envelope posts per second (signature verified, stored durably) with 50 concurrent clients;
//   2. post -> "new" latency p50/p99 with 1000 connected live sockets;
//   3. resident memory per idle live socket with 10000 sockets.
// Prints one JSON line per figure. Usage: sivra_relay_bench --relay PATH [--quick]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "client.hpp"
#include "net.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
using namespace sivra::relay;
namespace crypto = sivra::crypto;
using Clock = std::chrono::steady_clock;

namespace {

// A keep-alive HTTP/1.1 connection for one client thread.
class Connection {
 public:
  // Each connection has its own io_context and uses blocking I/O, so a single client thread owns
  // it. no_delay sends each small request at once instead of holding it back.
  explicit Connection(std::uint16_t port) : stream_(io_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream_.socket().set_option(tcp::no_delay(true));
  }
  // Sends one POST with a bearer token and waits for the reply, returning the HTTP status and
  // putting the body in out. prepare_payload sets the content length. buffer_ persists across
  // calls so that any bytes read ahead remain available for the next response.
  unsigned post(const std::string& target, const std::string& body, const std::string& token, std::string& out) {
    http::request<http::string_body> request{http::verb::post, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::authorization, "Bearer " + token);
    request.keep_alive(true);
    request.body() = body;
    request.prepare_payload();
    http::write(stream_, request);
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    out = std::move(response.body());
    return response.result_int();
  }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// Builds a signed envelope as JSON text. The random blob is 160 to 223 bytes before base64 (n = 70
// gives 166). ttl is 3600, and the signature covers sender, recipient, time, ttl and blob.
std::string signedEnvelope(const Identity& from, const std::string& to, int n) {
  const auto ts = now();
  const auto blob = crypto::bytesToBase64(crypto::randomBytes(160 + n % 64));
  return Json{{"from", from.pubkey},
              {"to", to},
              {"ts", ts},
              {"ttl", 3600},
              {"blob", blob},
              {"sig", crypto::signEnvelope(from.seed, from.pubkey, to, ts, 3600, blob)}}
      .dump();
}

// Creates and logs in `count` fresh identities on 16 threads, which take indices from a shared
// counter. ids is sized in advance and each slot is written by one thread only, so no lock is
// needed.
std::vector<Identity> logInMany(std::uint16_t port, int count) {
  std::vector<Identity> ids(count);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = next++; i < count; i = next++) {
        ids[i] = newIdentity();
        logIn(port, ids[i]);
      }
    });
  for (auto& t : threads) t.join();
  return ids;
}

// Reads the VmRSS value in KiB; stol skips the leading spaces and stops at the unit. Returns -1 if
// the line is absent.
long rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// User + system CPU seconds the process has used so far.
double cpuSeconds(pid_t pid) {
  // The command name in parentheses can contain spaces, so fields are read from after the last ')'
  // and its following space. After eleven skipped fields come utime and stime, both in clock
  // ticks.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Takes the element at index floor(p × n) of a sorted copy, capped at the last element. With 200
// samples, p 0.99 picks index 198. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Signs every body before the clock starts, so client-side signing is not counted. Then 50 threads
// each post their bodies over one connection, and only status 200 counts as a success. Relay CPU
// time over the same window is divided by the successful posts; for example, 3 CPU seconds over
// 30000 posts gives 100 microseconds each.
void throughput(const std::string& binary, bool quick) {
  RelayProcess relay({"--log-level", "warn"}, binary);
  constexpr int kClients = 50;
  const int perClient = quick ? 100 : 600;
  auto recipients = logInMany(relay.port(), 10);
  auto senders = logInMany(relay.port(), kClients);
  std::vector<std::vector<std::string>> bodies(kClients);
  // Client c sends to recipients c, c+1, … in turn, cycling over the ten accounts.
  for (int c = 0; c < kClients; ++c)
    for (int i = 0; i < perClient; ++i)
      bodies[c].push_back(signedEnvelope(senders[c], recipients[(c + i) % recipients.size()].pubkey, i));
  std::atomic<long> ok{0}, failed{0};
  std::vector<std::thread> threads;
  const double cpuBefore = cpuSeconds(relay.pid());
  const auto start = Clock::now();
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      Connection connection(relay.port());
      std::string out;
      for (const auto& body : bodies[c]) {
        if (connection.post("/api/v1/messages", body, senders[c].token, out) == 200) ++ok;
        else ++failed;
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double relayCpu = cpuSeconds(relay.pid()) - cpuBefore;
  std::cout << Json{{"figure", "posts_per_second"},
                    {"relay_cpu_seconds", relayCpu},
                    {"relay_cpu_us_per_post", ok ? relayCpu * 1e6 / static_cast<double>(ok.load()) : 0},
                    {"clients", kClients},
                    {"posts", ok.load()},
                    {"failed", failed.load()},
                    {"seconds", seconds},
                    {"value", static_cast<double>(ok.load()) / seconds},
                    {"target", ">= 10000"}}
                   .dump()
            << std::endl;
}

// Many live sockets driven by one io_context thread.
class SocketFarm {
 public:
  // sockets_ holds every stream, so the connections stay open for the farm's lifetime. The
  // destructor stops the context and joins its thread.
  explicit SocketFarm(std::uint16_t port) : port_(port) {}
  ~SocketFarm() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Opens `count` sockets spread over `accounts`, at most 256 handshakes at a time.
  void open(const std::vector<Identity>& accounts, int count) {
    // At most 256 attempts are in flight: 256 launch calls are posted first, and each finished
    // attempt, failed or not, launches the next. The handlers capture the local launch and done by
    // reference, so open waits until done equals count before returning.
    std::atomic<int> done{0};
    std::atomic<int> launched{0};
    std::function<void()> launch = [&] {
      // Calls past count return at once. When opening 50 sockets, 206 of the first 256 calls do
      // nothing, and done still reaches 50 because it counts only real attempts.
      const int i = launched++;
      if (i >= count) return;
      auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(net::make_strand(io_));
      sockets_.push_back(ws);
      // Accounts are reused in turn: 10000 sockets over 500 accounts puts 20 on each.
      const auto& token = accounts[i % accounts.size()].token;
      beast::get_lowest_layer(*ws).async_connect(
          tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), [this, ws, token, &done, &launch](beast::error_code ec) {
            // A failed connect still counts as done, but not as opened.
            if (ec) {
              launch();
              ++done;
              return;
            }
            ws->async_handshake("127.0.0.1", "/ws/v1/inbox?token=" + token,
                                [this, ws, &done, &launch](beast::error_code ec2) {
                                  if (!ec2) {
                                    // opened_ counts only handshakes that succeeded, and the read
                                    // loop starts on the new socket.
                                    ++opened_;
                                    read(ws);
                                  }
                                  launch();
                                  ++done;
                                });
          });
    };
    net::post(io_, [&] {
      for (int k = 0; k < 256; ++k) launch();
    });
    // The thread starts on the first open only. The work guard keeps run from returning while no
    // handler is pending, so later opens reuse the same thread.
    if (!thread_.joinable()) thread_ = std::thread([this] {
        auto guard = net::make_work_guard(io_);
        io_.run();
      });
    while (done < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  int opened() const { return opened_; }

  // Receive time of each "new" envelope id.
  std::unordered_map<std::string, Clock::time_point> arrivals() {
    // Returns a copy under the lock, because the read handlers keep writing from the io thread.
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  // Each read uses a fresh buffer and re-arms after handling one frame, until an error ends that
  // socket's loop. Frames containing "new" are parsed, and their envelope_id is stamped with the
  // receive time. Frames containing "ping" get a pong.
  void read(const std::shared_ptr<websocket::stream<beast::tcp_stream>>& ws) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    ws->async_read(*buffer, [this, ws, buffer](beast::error_code ec, std::size_t) {
      if (ec) return;
      const auto text = beast::buffers_to_string(buffer->data());
      if (text.find("\"new\"") != std::string::npos) {
        const auto frame = Json::parse(text, nullptr, false);
        if (frame.is_object() && frame.value("type", "") == "new") {
          std::lock_guard lock(mutex_);
          arrivals_[frame["envelope"]["envelope_id"].get<std::string>()] = Clock::now();
        }
      } else if (text.find("\"ping\"") != std::string::npos) {
        ws->async_write(net::buffer(std::string(R"({"type":"pong"})")), [](beast::error_code, std::size_t) {});
      }
      read(ws);
    });
  }

  std::uint16_t port_;
  net::io_context io_;
  std::thread thread_;
  std::vector<std::shared_ptr<websocket::stream<beast::tcp_stream>>> sockets_;
  std::atomic<int> opened_{0};
  std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point> arrivals_;
};

// Opens 1000 receiving sockets (200 in quick mode), one account each. Four sender threads then
// split 2000 posts (400 in quick mode), each taking every fourth index. Latency runs from just
// before each post to the receive time the farm recorded for the envelope_id that the post
// returned.
void latency(const std::string& binary, bool quick) {
  RelayProcess relay({"--log-level", "warn"}, binary);
  const int sockets = quick ? 200 : 1000;
  auto accounts = logInMany(relay.port(), sockets);
  auto senders = logInMany(relay.port(), 4);
  SocketFarm farm(relay.port());
  farm.open(accounts, sockets);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // catch-ups out of the way
  std::mutex mutex;
  std::unordered_map<std::string, Clock::time_point> sent;
  const int posts = quick ? 400 : 2000;
  std::vector<std::thread> threads;
  for (int s = 0; s < 4; ++s)
    threads.emplace_back([&, s] {
      Connection connection(relay.port());
      std::string out;
      for (int i = s; i < posts; i += 4) {
        // Spreads posts over the accounts: with 1000 sockets, i = 1 gives 7919 % 1000 = 919.
        const auto body = signedEnvelope(senders[s], accounts[(i * 7919) % sockets].pubkey, i);
        const auto start = Clock::now();
        // Rejected posts are skipped and never enter sent.
        if (connection.post("/api/v1/messages", body, senders[s].token, out) != 200) continue;
        const auto id = Json::parse(out)["envelope_id"].get<std::string>();
        std::lock_guard lock(mutex);
        sent[id] = start;
      }
    });
  for (auto& t : threads) t.join();
  // A pause lets the last deliveries arrive. Posts with no recorded arrival are left out of the
  // percentiles and show up as delivered being below posts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto arrivals = farm.arrivals();
  std::vector<double> ms;
  for (const auto& [id, start] : sent) {
    const auto it = arrivals.find(id);
    if (it != arrivals.end()) ms.push_back(std::chrono::duration<double, std::milli>(it->second - start).count());
  }
  std::cout << Json{{"figure", "post_to_new_latency_ms"},
                    {"sockets", farm.opened()},
                    {"posts", sent.size()},
                    {"delivered", ms.size()},
                    {"p50", percentile(ms, 0.50)},
                    {"p99", percentile(ms, 0.99)},
                    {"target_p99", "< 50"}}
                   .dump()
            << std::endl;
}

// Memory growth is split over the sockets that actually opened. For example, 20000 KiB over 2000
// sockets gives 20000 × 1024 / 2000 = 10240 bytes each.
void memory(const std::string& binary, bool quick) {
  RelayProcess relay({"--log-level", "warn"}, binary);
  const int sockets = quick ? 2000 : 10000;
  auto accounts = logInMany(relay.port(), quick ? 100 : 500);
  // Warm the relay up so the baseline includes its steady-state buffers.
  {
    SocketFarm warm(relay.port());
    warm.open(accounts, 50);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = rssKiB(relay.pid());
  SocketFarm farm(relay.port());
  farm.open(accounts, sockets);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long after = rssKiB(relay.pid());
  const double perSocket = farm.opened() ? static_cast<double>(after - before) * 1024.0 / farm.opened() : 0;
  std::cout << Json{{"figure", "rss_per_idle_socket_bytes"},
                    {"sockets", farm.opened()},
                    {"rss_before_kib", before},
                    {"rss_after_kib", after},
                    {"value", perSocket},
                    {"target", "< 20480"}}
                   .dump()
            << std::endl;
}

}  // namespace

// --relay is required. --only picks one figure; otherwise all three run in order. Any other
// argument prints usage and exits with 2.
int main(int argc, char** argv) {
  std::string binary;
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--relay" && i + 1 < argc) binary = argv[++i];
    else if (arg == "--quick") quick = true;
    else if (arg == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::cerr << "usage: sivra_relay_bench --relay PATH [--quick] [--only posts|latency|memory]\n";
      return 2;
    }
  }
  if (binary.empty()) {
    std::cerr << "sivra_relay_bench: --relay PATH is required\n";
    return 2;
  }
  // Room for 10000 client and 10000 server sockets (the relay inherits the limit).
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Raises the soft open-file limit to at least 65536, lifting the hard limit too when needed. If
  // that is refused, the soft limit is set to the existing hard limit instead.
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 65536);
  if (limit.rlim_max < limit.rlim_cur) limit.rlim_max = limit.rlim_cur;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // crypto::init runs before any envelope signing.
  crypto::init();
  // An exception in any figure ends the run with status 1, and the figures after it are skipped.
  try {
    if (only.empty() || only == "posts") throughput(binary, quick);
    if (only.empty() || only == "latency") latency(binary, quick);
    if (only.empty() || only == "memory") memory(binary, quick);
  } catch (const std::exception& e) {
    std::cerr << "sivra_relay_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
