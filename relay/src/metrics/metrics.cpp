/*
 * Records HTTP requests, sockets and envelope counts in relaxed atomics and renders them as
 * Prometheus text on demand. Each counter is read on its own, so the values in one scrape need not
 * agree exactly.
 */
#include "metrics/metrics.hpp"

#include <sstream>

namespace sivra::relay {

void Metrics::requestFinished(unsigned status, double seconds) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  // Status class is status / 100, capped at 5. For example, 404 goes to 4 and 600 to 5, while a
  // status below 100 goes to slot 0, which render never prints.
  byClass_[std::min<unsigned>(status / 100, 5)].fetch_add(1, std::memory_order_relaxed);
  // Latency is summed in whole microseconds, with fractions truncated.
  latencyMicros_.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
  std::size_t i = 0;
  while (i < kBuckets.size() && seconds > kBuckets[i]) ++i;
  buckets_[i].fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::render() const {
  std::ostringstream out;
  out << "# HELP sivra_http_connections Open HTTP connections.\n# TYPE sivra_http_connections gauge\n"
      << "sivra_http_connections " << connections_.load() << "\n";
  out << "# HELP sivra_live_sockets Open live-channel WebSockets.\n# TYPE sivra_live_sockets gauge\n"
      << "sivra_live_sockets " << liveSockets_.load() << "\n";
  out << "# HELP sivra_envelopes_queued_total Queue rows created.\n# TYPE sivra_envelopes_queued_total counter\n"
      << "sivra_envelopes_queued_total " << queued_.load() << "\n";
  out << "# HELP sivra_envelopes_delivered_total Queue rows acknowledged.\n"
      << "# TYPE sivra_envelopes_delivered_total counter\n"
      << "sivra_envelopes_delivered_total " << acked_.load() << "\n";
  out << "# HELP sivra_live_frames_total Frames written to live sockets.\n# TYPE sivra_live_frames_total counter\n"
      << "sivra_live_frames_total " << framesSent_.load() << "\n";
  out << "# HELP sivra_http_responses_total Responses by status class.\n"
      << "# TYPE sivra_http_responses_total counter\n";
  for (unsigned c = 1; c <= 5; ++c)
    out << "sivra_http_responses_total{class=\"" << c << "xx\"} " << byClass_[c].load() << "\n";
  out << "# HELP sivra_http_request_seconds Request latency.\n# TYPE sivra_http_request_seconds histogram\n";
  // Prometheus buckets are cumulative, so each line adds up every slot at or below its bound.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    cumulative += buckets_[i].load();
    out << "sivra_http_request_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << cumulative << "\n";
  }
  // The +Inf bucket adds the overflow slot, so it covers every recorded request.
  cumulative += buckets_[kBuckets.size()].load();
  out << "sivra_http_request_seconds_bucket{le=\"+Inf\"} " << cumulative << "\n";
  // Converted back from microseconds to seconds for the _sum line.
  out << "sivra_http_request_seconds_sum " << static_cast<double>(latencyMicros_.load()) / 1e6 << "\n";
  out << "sivra_http_request_seconds_count " << requests_.load() << "\n";
  return out.str();
}

}  // namespace sivra::relay
