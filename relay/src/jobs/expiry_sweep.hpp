// Periodically removes expired envelopes, queue rows, notices, challenges and
// sessions, and deletes idle accounts that never claimed a username.
#pragma once

#include <memory>

#include "net.hpp"

namespace sivra::relay {

class Relay;

class ExpirySweep : public std::enable_shared_from_this<ExpirySweep> {
 public:
  explicit ExpirySweep(Relay& relay);
  void start();
  void stop();

 private:
  void schedule();
  void runOnce();

  Relay& relay_;
  net::steady_timer timer_;
};

}  // namespace sivra::relay
