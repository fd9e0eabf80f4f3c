/*
 * Tracks open live sockets per account in a mutex-guarded map of (raw key, weak pointer) entries,
 * plus a running total. add and remove edit it under the lock, and remove matches on the raw key,
 * so it works even after the weak pointer has expired. send copies the weak pointers under the
 * lock and calls deliver after releasing it, so a sink never runs while the hub is locked.
 */
#include "live/hub.hpp"

#include <algorithm>

namespace sivra::relay {

Frame makeFrame(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

void Hub::add(const std::string& account, LiveSink* key, std::weak_ptr<LiveSink> sink) {
  std::lock_guard lock(mutex_);
  byAccount_[account].push_back({key, std::move(sink)});
  ++count_;
}

void Hub::remove(const std::string& account, LiveSink* key) {
  std::lock_guard lock(mutex_);
  auto it = byAccount_.find(account);
  if (it == byAccount_.end()) return;
  auto& entries = it->second;
  const auto before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; }),
                entries.end());
  // Subtracts the number of entries that matched, so a key added twice under one account is
  // removed in full.
  count_ -= before - entries.size();
  // Dropping an empty vector keeps online() true only while at least one entry remains.
  if (entries.empty()) byAccount_.erase(it);
}

std::size_t Hub::send(const std::string& account, const Frame& frame) {
  std::vector<std::weak_ptr<LiveSink>> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = byAccount_.find(account);
    if (it == byAccount_.end()) return 0;
    targets.reserve(it->second.size());
    for (const auto& e : it->second) targets.push_back(e.sink);
  }
  std::size_t delivered = 0;
  for (auto& weak : targets) {
    // An expired sink is skipped and not counted, so the result can be lower than the number of
    // entries.
    if (auto sink = weak.lock()) {
      sink->deliver(frame);
      ++delivered;
    }
  }
  return delivered;
}

bool Hub::online(const std::string& account) const {
  std::lock_guard lock(mutex_);
  return byAccount_.count(account) != 0;
}

std::size_t Hub::sockets() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace sivra::relay
