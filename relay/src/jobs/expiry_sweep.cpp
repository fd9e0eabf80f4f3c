/*
 * Runs one sweep every sweepIntervalSeconds on a timer with its own strand, and schedules the next
 * wait as soon as runOnce returns. Each sweep is one store write transaction that removes expired
 * rows and, when enabled, idle anonymous accounts. stop cancels the timer on its strand; the wait
 * handler returns on that error, which ends the loop.
 */
#include "jobs/expiry_sweep.hpp"

#include "relay.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace sivra::relay {

ExpirySweep::ExpirySweep(Relay& relay) : relay_(relay), timer_(net::make_strand(relay.io())) {}

void ExpirySweep::start() { schedule(); }

void ExpirySweep::stop() {
  net::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

void ExpirySweep::schedule() {
  timer_.expires_after(std::chrono::seconds(relay_.config().sweepIntervalSeconds));
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->runOnce();
    self->schedule();
  });
}

void ExpirySweep::runOnce() {
  const auto now = unixNow();
  const int days = relay_.config().anonymousAccountDays;
  auto counts = std::make_shared<SweepCounts>();
  relay_.store().write(
      [now, days, counts](WriteTx& tx) {
        *counts = tx.sweepExpired(now);
        // A value of zero or less turns off deletion of idle accounts.
        if (days <= 0) return;
        // Queued envelopes stay until their own expiry, so a returning user still receives them.
        for (const auto& pubkey : tx.idleAnonymousAccounts(now - std::int64_t(days) * 86400, 500)) {
          tx.deleteAccount(pubkey, true);
          ++counts->accounts;
        }
      },
      [counts](std::exception_ptr error) {
        // Counts are logged only after a successful commit, and only when something was removed.
        if (error) return log::error("sweep: failed");
        if (counts->envelopes || counts->accounts)
          log::info("sweep: removed " + std::to_string(counts->envelopes) + " expired envelopes, " +
                    std::to_string(counts->accounts) + " idle anonymous accounts");
      });
}

}  // namespace sivra::relay
