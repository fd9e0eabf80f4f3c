// ReadTx/WriteTx over one SQLite connection. The caller owns the transaction.
#pragma once

#include "store/sqlite_db.hpp"
#include "store/store.hpp"

namespace sivra::relay {

// Serves both the read and the write interface on one borrowed connection and keeps no state of
// its own, so every call runs against whatever transaction the caller has open. SqliteStore builds
// one per worker connection; reader jobs receive it as ReadTx&, so write methods are not reachable
// from them by type.
class SqliteTx final : public WriteTx {
 public:
  // Holds a reference only, so the Db must outlive this object; in SqliteStore both are locals of
  // the same thread function, with the Db created first.
  explicit SqliteTx(Db& db) : db_(db) {}

  // Static so it can run on a short-lived connection before any SqliteTx exists; SqliteStore's
  // constructor calls it once before starting threads.
  static void createSchema(Db& db);

  std::optional<std::string> sessionAccount(const Blob& tokenHash, std::int64_t now) override;
  std::optional<Account> account(const std::string& pubkey) override;
  std::optional<Account> accountByUsername(const std::string& username) override;
  std::vector<LoginEntry> logins(const std::string& pubkey) override;
  std::optional<Backup> backupByUsername(const std::string& username) override;
  std::vector<QueuedEnvelope> queuePage(const std::string& recipient, std::int64_t afterSeq, int limit,
                                        std::int64_t now) override;
  std::optional<Blob> blobFor(const std::string& envelopeId, const std::string& recipient,
                              std::int64_t now) override;
  std::optional<EnvelopeRecord> envelope(const std::string& envelopeId, std::int64_t now) override;
  bool isRecipient(const std::string& envelopeId, const std::string& pubkey) override;
  bool hasInboxToken(const std::string& pubkey, const Blob& tokenHash) override;
  std::vector<StoredNotice> notices(const std::string& pubkey, std::int64_t now) override;

  void insertChallenge(const std::string& challengeHex, const std::string& pubkey, std::int64_t expiresAt) override;
  // Single use: deletes the challenge whether or not it matches.
  bool consumeChallenge(const std::string& challengeHex, const std::string& pubkey, std::int64_t now) override;
  void touchAccount(const std::string& pubkey, std::int64_t now) override;
  void insertSession(const Blob& tokenHash, const std::string& pubkey, std::int64_t now,
                     std::int64_t expiresAt) override;
  void addLogin(const std::string& pubkey, const LoginEntry& entry, int keep) override;
  void clearLogins(const std::string& pubkey) override;
  std::optional<std::string> usernameHolder(const std::string& username, std::int64_t now) override;
  void setUsername(const std::string& pubkey, const std::optional<std::string>& username) override;
  void holdUsername(const std::string& username, const std::string& pubkey, std::int64_t until) override;
  void deleteAccount(const std::string& pubkey, bool keepQueued) override;
  void putBackup(const std::string& pubkey, const std::string& encryptedSeedB64, std::int64_t now) override;
  bool deleteBackup(const std::string& pubkey) override;
  void insertEnvelope(const EnvelopeRecord& envelope, const Blob& blob, const std::vector<std::string>& recipients,
                      const std::optional<Blob>& deleteKeyHash) override;
  bool ackQueued(const std::string& recipient, const std::string& envelopeId) override;
  bool removeForRecipient(const std::string& envelopeId, const std::string& recipient) override;
  std::optional<Blob> sealedDeleteKeyHash(const std::string& envelopeId, std::int64_t now) override;
  std::vector<std::string> removeEnvelope(const std::string& envelopeId) override;
  // Idempotent for a token already stored; false only when a new token would pass cap.
  bool addInboxToken(const std::string& pubkey, const Blob& tokenHash, std::int64_t now, int cap) override;
  void revokeInboxToken(const std::string& pubkey, const Blob& tokenHash) override;
  void addNotice(const std::string& pubkey, const std::string& frame, std::int64_t expiresAt) override;
  void deleteNotices(const std::vector<std::int64_t>& ids) override;
  // On WriteTx because it may insert a new secret and prune old days.
  Blob dailySecret(std::int64_t day) override;
  SweepCounts sweepExpired(std::int64_t now) override;
  std::vector<std::string> idleAnonymousAccounts(std::int64_t idleBefore, int limit) override;

 private:
  // Non-owning; shared by every call on this object.
  Db& db_;
};

}  // namespace sivra::relay
