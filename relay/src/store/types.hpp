// Records exchanged between the API layer and a storage backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sivra::relay {

using Blob = std::vector<std::uint8_t>;

struct Account {
  std::string pubkey;                   // 64 lowercase hex
  std::optional<std::string> username;  // claimed name, if any
  std::int64_t createdAt = 0;
};

struct LoginEntry {
  std::int64_t createdAt = 0;
  std::string ipHash;     // daily-keyed HMAC of the address, hex
  std::string userAgent;  // at most 255 bytes
};

struct Backup {
  std::string pubkey;
  std::string encryptedSeedB64;
};

// One envelope as stored once, whatever the number of recipients.
struct EnvelopeRecord {
  std::string id;                             // 32 hex (128 random bits)
  std::optional<std::string> sender;          // absent for sealed envelopes
  std::optional<std::string> senderUsername;  // sender's username when posted
  std::optional<std::string> groupId;         // reserved for group messages
  bool sealed = false;
  std::int64_t ts = 0;
  std::int64_t ttl = 0;
  std::int64_t expiresAt = 0;
  std::int64_t createdAt = 0;
};

// A queue row joined with its envelope (what a catch-up announces).
struct QueuedEnvelope {
  std::int64_t seq = 0;  // position in the recipient's queue, increasing
  EnvelopeRecord envelope;
};

// A notice (read receipt, deletion) kept for an account without an open socket.
struct StoredNotice {
  std::int64_t id = 0;
  std::string frame;  // JSON text sent as it is
};

struct SweepCounts {
  std::int64_t envelopes = 0;
  std::int64_t accounts = 0;
};

}  // namespace sivra::relay
