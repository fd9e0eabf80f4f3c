// Storage interface. The API layer composes these primitives inside jobs; a job
// runs on a storage thread, never on an I/O thread. Write jobs run inside a
// transaction that may be shared with other queued jobs (group commit); each job
// is isolated by a savepoint, so a job that throws leaves nothing behind and the
// others still commit. The completion of a job runs only after its commit
// returned, so "stored" is never answered for data that could be lost.
//
// A PostgreSQL backend implements the same ReadTx/WriteTx/Store classes; an event
// bus across instances hangs off the completion (see live/hub.hpp).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/types.hpp"

namespace sivra::relay {

// Reported to a job's completion when the backend has too much queued work.
struct StoreBusy : std::runtime_error {
  StoreBusy() : std::runtime_error("store busy") {}
};

class ReadTx {
 public:
  virtual ~ReadTx() = default;

  // Account of a live session token hash, or nullopt.
  virtual std::optional<std::string> sessionAccount(const Blob& tokenHash, std::int64_t now) = 0;
  virtual std::optional<Account> account(const std::string& pubkey) = 0;
  virtual std::optional<Account> accountByUsername(const std::string& username) = 0;
  virtual std::vector<LoginEntry> logins(const std::string& pubkey) = 0;
  virtual std::optional<Backup> backupByUsername(const std::string& username) = 0;
  // Unacknowledged, unexpired queue rows of `recipient` after `afterSeq`, oldest first.
  virtual std::vector<QueuedEnvelope> queuePage(const std::string& recipient, std::int64_t afterSeq,
                                                int limit, std::int64_t now) = 0;
  // The blob when `recipient` is (or was, until expiry) a recipient of the envelope.
  virtual std::optional<Blob> blobFor(const std::string& envelopeId, const std::string& recipient,
                                      std::int64_t now) = 0;
  virtual std::optional<EnvelopeRecord> envelope(const std::string& envelopeId, std::int64_t now) = 0;
  virtual bool isRecipient(const std::string& envelopeId, const std::string& pubkey) = 0;
  virtual bool hasInboxToken(const std::string& pubkey, const Blob& tokenHash) = 0;
  virtual std::vector<StoredNotice> notices(const std::string& pubkey, std::int64_t now) = 0;
};

class WriteTx : public ReadTx {
 public:
  virtual void insertChallenge(const std::string& challengeHex, const std::string& pubkey,
                               std::int64_t expiresAt) = 0;
  // Removes the challenge; true only when it existed for this key and had not expired.
  virtual bool consumeChallenge(const std::string& challengeHex, const std::string& pubkey,
                                std::int64_t now) = 0;
  // Creates the account when missing; records activity.
  virtual void touchAccount(const std::string& pubkey, std::int64_t now) = 0;
  virtual void insertSession(const Blob& tokenHash, const std::string& pubkey, std::int64_t now,
                             std::int64_t expiresAt) = 0;
  // Appends to the log-in history and keeps only the newest `keep` entries.
  virtual void addLogin(const std::string& pubkey, const LoginEntry& entry, int keep) = 0;
  virtual void clearLogins(const std::string& pubkey) = 0;
  // Holder of a released name until `until`, if any.
  virtual std::optional<std::string> usernameHolder(const std::string& username, std::int64_t now) = 0;
  virtual void setUsername(const std::string& pubkey, const std::optional<std::string>& username) = 0;
  virtual void holdUsername(const std::string& username, const std::string& pubkey, std::int64_t until) = 0;
  // Removes everything the account owns except envelopes queued for it when
  // `keepQueued` (see the anonymous-account sweep).
  virtual void deleteAccount(const std::string& pubkey, bool keepQueued) = 0;
  virtual void putBackup(const std::string& pubkey, const std::string& encryptedSeedB64, std::int64_t now) = 0;
  virtual bool deleteBackup(const std::string& pubkey) = 0;

  // Stores the envelope and one queue row per recipient.
  virtual void insertEnvelope(const EnvelopeRecord& envelope, const Blob& blob,
                              const std::vector<std::string>& recipients,
                              const std::optional<Blob>& deleteKeyHash) = 0;
  // Drops the recipient's queue row; true when one was removed.
  virtual bool ackQueued(const std::string& recipient, const std::string& envelopeId) = 0;
  // Drops the queue row and the recipient's access to the blob.
  virtual bool removeForRecipient(const std::string& envelopeId, const std::string& recipient) = 0;
  virtual std::optional<Blob> sealedDeleteKeyHash(const std::string& envelopeId, std::int64_t now) = 0;
  // Removes the envelope with its queue rows; returns its recipients.
  virtual std::vector<std::string> removeEnvelope(const std::string& envelopeId) = 0;

  // Returns false when the cap would be exceeded.
  virtual bool addInboxToken(const std::string& pubkey, const Blob& tokenHash, std::int64_t now, int cap) = 0;
  virtual void revokeInboxToken(const std::string& pubkey, const Blob& tokenHash) = 0;

  virtual void addNotice(const std::string& pubkey, const std::string& frame, std::int64_t expiresAt) = 0;
  virtual void deleteNotices(const std::vector<std::int64_t>& ids) = 0;

  // The secret for hashing addresses on `day` (days since the epoch); created on first use.
  virtual Blob dailySecret(std::int64_t day) = 0;

  virtual SweepCounts sweepExpired(std::int64_t now) = 0;
  // Accounts without username and without activity since `idleBefore`.
  virtual std::vector<std::string> idleAnonymousAccounts(std::int64_t idleBefore, int limit) = 0;
};

class Store {
 public:
  using ReadJob = std::function<void(ReadTx&)>;
  using WriteJob = std::function<void(WriteTx&)>;
  // Called on a storage thread with nullptr after commit, or the job's exception.
  using Done = std::function<void(std::exception_ptr)>;

  virtual ~Store() = default;
  // Runs `job` on a reader connection, then `done`.
  virtual void read(ReadJob job, Done done) = 0;
  // Queues `job` for the writer; `done` runs after the commit that contains it.
  // Over the queue limit `done` gets StoreBusy at once and the job never runs.
  virtual void write(WriteJob job, Done done) = 0;
  // Stops accepting work, finishes what is queued, closes connections.
  virtual void stop() = 0;
};

}  // namespace sivra::relay
