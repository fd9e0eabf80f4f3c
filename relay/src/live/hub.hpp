// Who is connected: account → open live sockets. The hub keeps non-owning
// entries and hands frames to sessions after releasing its lock; one shared
// payload serves every recipient. A cross-instance event bus would call
// sendLocal for frames published by other instances.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sivra::relay {

using Frame = std::shared_ptr<const std::string>;

class LiveSink {
 public:
  virtual ~LiveSink() = default;
  // Thread-safe: posts the frame to the session's strand.
  virtual void deliver(Frame frame) = 0;
};

class Hub {
 public:
  void add(const std::string& account, LiveSink* key, std::weak_ptr<LiveSink> sink);
  void remove(const std::string& account, LiveSink* key);
  // Hands the frame to every open socket of the account; returns how many.
  std::size_t send(const std::string& account, const Frame& frame);
  bool online(const std::string& account) const;
  std::size_t sockets() const;

 private:
  struct Entry {
    LiveSink* key;
    std::weak_ptr<LiveSink> sink;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Entry>> byAccount_;
  std::size_t count_ = 0;
};

Frame makeFrame(std::string text);

}  // namespace sivra::relay
