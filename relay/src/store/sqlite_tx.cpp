/*
 * Translates each store primitive into SQL on the one connection held by SqliteTx, preparing a
 * fresh statement per call and binding parameters by number. It never begins or ends a
 * transaction, so atomicity comes from the caller's BEGIN or savepoint. Envelopes link to keys
 * through two tables: recipients rows grant access to the blob, and queue rows mark undelivered
 * copies with their own expiry. Reads hide rows whose expiry is at or before now, sweepExpired
 * deletes exactly those rows, and an envelope row is deleted once its last recipients row is gone.
 */
#include "store/sqlite_tx.hpp"

#include "crypto/crypto.hpp"

namespace sivra::relay {

// Every statement uses IF NOT EXISTS, so running this on an existing database leaves existing
// tables and data untouched and only adds what is missing; user_version is set to 1 each time.
void SqliteTx::createSchema(Db& db) {
  db.exec(R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  pubkey TEXT PRIMARY KEY, username TEXT UNIQUE,
  created_at INTEGER NOT NULL, last_active_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS username_holds(
  username TEXT PRIMARY KEY, pubkey TEXT NOT NULL, until INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS challenges(
  challenge TEXT PRIMARY KEY, pubkey TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash BLOB PRIMARY KEY, pubkey TEXT NOT NULL,
  created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_pubkey ON sessions(pubkey);
CREATE TABLE IF NOT EXISTS logins(
  id INTEGER PRIMARY KEY AUTOINCREMENT, pubkey TEXT NOT NULL, created_at INTEGER NOT NULL,
  ip_hash TEXT NOT NULL, user_agent TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS logins_pubkey ON logins(pubkey, id);
CREATE TABLE IF NOT EXISTS backups(
  pubkey TEXT PRIMARY KEY, encrypted_seed_b64 TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS envelopes(
  id TEXT PRIMARY KEY, sender TEXT, sender_username TEXT, group_id TEXT,
  sealed INTEGER NOT NULL, ts INTEGER NOT NULL, ttl INTEGER NOT NULL,
  expires_at INTEGER NOT NULL, created_at INTEGER NOT NULL,
  delete_key_hash BLOB, blob BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS envelopes_expiry ON envelopes(expires_at);
CREATE TABLE IF NOT EXISTS recipients(
  envelope_id TEXT NOT NULL, pubkey TEXT NOT NULL,
  PRIMARY KEY(envelope_id, pubkey)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS recipients_pubkey ON recipients(pubkey);
CREATE TABLE IF NOT EXISTS queue(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, pubkey TEXT NOT NULL, envelope_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL, UNIQUE(pubkey, envelope_id));
CREATE INDEX IF NOT EXISTS queue_expiry ON queue(expires_at);
CREATE TABLE IF NOT EXISTS notices(
  id INTEGER PRIMARY KEY AUTOINCREMENT, pubkey TEXT NOT NULL, frame TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS notices_pubkey ON notices(pubkey, id);
CREATE TABLE IF NOT EXISTS inbox_tokens(
  pubkey TEXT NOT NULL, token_hash BLOB NOT NULL, created_at INTEGER NOT NULL,
  PRIMARY KEY(pubkey, token_hash)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS daily_secrets(day INTEGER PRIMARY KEY, secret BLOB NOT NULL);
PRAGMA user_version=1;
)sql");
}

// A session whose expires_at equals now already counts as expired, matching the <= test in
// sweepExpired.
std::optional<std::string> SqliteTx::sessionAccount(const Blob& tokenHash, std::int64_t now) {
  auto q = db_.prepare("SELECT pubkey FROM sessions WHERE token_hash=?1 AND expires_at>?2");
  q.bind(1, tokenHash).bind(2, now);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<Account> SqliteTx::account(const std::string& pubkey) {
  auto q = db_.prepare("SELECT pubkey, username, created_at FROM accounts WHERE pubkey=?1");
  q.bind(1, pubkey);
  if (!q.step()) return std::nullopt;
  // optText because username stays NULL for accounts created by touchAccount until setUsername
  // gives them one.
  return Account{q.text(0), q.optText(1), q.int64(2)};
}

std::optional<Account> SqliteTx::accountByUsername(const std::string& username) {
  auto q = db_.prepare("SELECT pubkey, username, created_at FROM accounts WHERE username=?1");
  q.bind(1, username);
  if (!q.step()) return std::nullopt;
  return Account{q.text(0), q.optText(1), q.int64(2)};
}

// Newest first: AUTOINCREMENT ids only grow, so descending id is reverse insertion order, the same
// order addLogin uses to choose which entries to keep.
std::vector<LoginEntry> SqliteTx::logins(const std::string& pubkey) {
  auto q = db_.prepare(
      "SELECT created_at, ip_hash, user_agent FROM logins WHERE pubkey=?1 ORDER BY id DESC");
  q.bind(1, pubkey);
  std::vector<LoginEntry> out;
  while (q.step()) out.push_back({q.int64(0), q.text(1), q.text(2)});
  return out;
}

// The join finds a backup only through the account currently holding the name, so after
// setUsername renames or clears it the old name no longer finds the backup.
std::optional<Backup> SqliteTx::backupByUsername(const std::string& username) {
  auto q = db_.prepare(
      "SELECT b.pubkey, b.encrypted_seed_b64 FROM accounts a JOIN backups b ON b.pubkey=a.pubkey "
      "WHERE a.username=?1");
  q.bind(1, username);
  if (!q.step()) return std::nullopt;
  return Backup{q.text(0), q.text(1)};
}

namespace {
// Reads nine envelope columns starting at column `first`, in the order id, sender,
// sender_username, group_id, sealed, ts, ttl, expires_at, created_at; queuePage passes 1 because
// seq comes first and envelope passes 0, so both SELECT lists must keep this order.
EnvelopeRecord envelopeFromRow(const Stmt& q, int first) {
  EnvelopeRecord e;
  e.id = q.text(first);
  e.sender = q.optText(first + 1);
  e.senderUsername = q.optText(first + 2);
  e.groupId = q.optText(first + 3);
  e.sealed = q.int64(first + 4) != 0;
  e.ts = q.int64(first + 5);
  e.ttl = q.int64(first + 6);
  e.expiresAt = q.int64(first + 7);
  e.createdAt = q.int64(first + 8);
  return e;
}
}  // namespace

// Keyset paging: pass the last seq of the previous page as afterSeq. If this recipient has seqs 3,
// 7 and 9, afterSeq 0 with limit 2 gives 3 and 7, and the next call with afterSeq 7 gives 9.
// Expiry is tested on the queue row's own copy of expires_at.
std::vector<QueuedEnvelope> SqliteTx::queuePage(const std::string& recipient, std::int64_t afterSeq, int limit,
                                                std::int64_t now) {
  auto q = db_.prepare(
      "SELECT q.seq, e.id, e.sender, e.sender_username, e.group_id, e.sealed, e.ts, e.ttl, e.expires_at, "
      "e.created_at FROM queue q JOIN envelopes e ON e.id=q.envelope_id "
      "WHERE q.pubkey=?1 AND q.seq>?2 AND q.expires_at>?3 ORDER BY q.seq LIMIT ?4");
  q.bind(1, recipient).bind(2, afterSeq).bind(3, now).bind(4, static_cast<std::int64_t>(limit));
  std::vector<QueuedEnvelope> out;
  while (q.step()) out.push_back({q.int64(0), envelopeFromRow(q, 1)});
  return out;
}

// Access depends on a recipients row, not a queue row: after ackQueued the blob is still returned,
// after removeForRecipient it is not.
std::optional<Blob> SqliteTx::blobFor(const std::string& envelopeId, const std::string& recipient, std::int64_t now) {
  auto q = db_.prepare(
      "SELECT e.blob FROM envelopes e JOIN recipients r ON r.envelope_id=e.id "
      "WHERE e.id=?1 AND r.pubkey=?2 AND e.expires_at>?3");
  q.bind(1, envelopeId).bind(2, recipient).bind(3, now);
  if (!q.step()) return std::nullopt;
  return q.blob(0);
}

std::optional<EnvelopeRecord> SqliteTx::envelope(const std::string& envelopeId, std::int64_t now) {
  auto q = db_.prepare(
      "SELECT id, sender, sender_username, group_id, sealed, ts, ttl, expires_at, created_at "
      "FROM envelopes WHERE id=?1 AND expires_at>?2");
  q.bind(1, envelopeId).bind(2, now);
  if (!q.step()) return std::nullopt;
  return envelopeFromRow(q, 0);
}

// No expiry test, so this can be true for an expired envelope until sweepExpired removes its
// recipients rows.
bool SqliteTx::isRecipient(const std::string& envelopeId, const std::string& pubkey) {
  auto q = db_.prepare("SELECT 1 FROM recipients WHERE envelope_id=?1 AND pubkey=?2");
  q.bind(1, envelopeId).bind(2, pubkey);
  return q.step();
}

bool SqliteTx::hasInboxToken(const std::string& pubkey, const Blob& tokenHash) {
  auto q = db_.prepare("SELECT 1 FROM inbox_tokens WHERE pubkey=?1 AND token_hash=?2");
  q.bind(1, pubkey).bind(2, tokenHash);
  return q.step();
}

// Oldest first by id; deleteNotices removes them by those same ids.
std::vector<StoredNotice> SqliteTx::notices(const std::string& pubkey, std::int64_t now) {
  auto q = db_.prepare("SELECT id, frame FROM notices WHERE pubkey=?1 AND expires_at>?2 ORDER BY id");
  q.bind(1, pubkey).bind(2, now);
  std::vector<StoredNotice> out;
  while (q.step()) out.push_back({q.int64(0), q.text(1)});
  return out;
}

void SqliteTx::insertChallenge(const std::string& challengeHex, const std::string& pubkey, std::int64_t expiresAt) {
  db_.prepare("INSERT INTO challenges(challenge, pubkey, expires_at) VALUES(?1, ?2, ?3)")
      .bind(1, challengeHex)
      .bind(2, pubkey)
      .bind(3, expiresAt)
      .run();
}

// The challenge row is deleted whenever it exists, even when the key does not match or it has
// expired, so each challenge can be tried only once; an unknown challenge returns false with
// nothing deleted.
bool SqliteTx::consumeChallenge(const std::string& challengeHex, const std::string& pubkey, std::int64_t now) {
  bool valid = false;
  {
    // Scoped so this statement is destroyed before the DELETE on the same row runs.
    auto q = db_.prepare("SELECT pubkey, expires_at FROM challenges WHERE challenge=?1");
    q.bind(1, challengeHex);
    if (!q.step()) return false;
    valid = q.text(0) == pubkey && q.int64(1) > now;
  }
  db_.prepare("DELETE FROM challenges WHERE challenge=?1").bind(1, challengeHex).run();
  return valid;
}

// Upsert: a new key gets created_at and last_active_at both set to now and no username; an
// existing key keeps created_at and only last_active_at moves.
void SqliteTx::touchAccount(const std::string& pubkey, std::int64_t now) {
  db_.prepare(
         "INSERT INTO accounts(pubkey, created_at, last_active_at) VALUES(?1, ?2, ?2) "
         "ON CONFLICT(pubkey) DO UPDATE SET last_active_at=excluded.last_active_at")
      .bind(1, pubkey)
      .bind(2, now)
      .run();
}

void SqliteTx::insertSession(const Blob& tokenHash, const std::string& pubkey, std::int64_t now,
                             std::int64_t expiresAt) {
  db_.prepare("INSERT INTO sessions(token_hash, pubkey, created_at, expires_at) VALUES(?1, ?2, ?3, ?4)")
      .bind(1, tokenHash)
      .bind(2, pubkey)
      .bind(3, now)
      .bind(4, expiresAt)
      .run();
}

void SqliteTx::addLogin(const std::string& pubkey, const LoginEntry& entry, int keep) {
  db_.prepare("INSERT INTO logins(pubkey, created_at, ip_hash, user_agent) VALUES(?1, ?2, ?3, ?4)")
      .bind(1, pubkey)
      .bind(2, entry.createdAt)
      .bind(3, entry.ipHash)
      .bind(4, entry.userAgent)
      .run();
  // Keeps the `keep` highest ids for this key, the row just inserted among them; with keep 10 and
  // an eleventh login the oldest row is removed, and with keep 0 every row goes.
  db_.prepare(
         "DELETE FROM logins WHERE pubkey=?1 AND id NOT IN "
         "(SELECT id FROM logins WHERE pubkey=?1 ORDER BY id DESC LIMIT ?2)")
      .bind(1, pubkey)
      .bind(2, static_cast<std::int64_t>(keep))
      .run();
}

void SqliteTx::clearLogins(const std::string& pubkey) {
  db_.prepare("DELETE FROM logins WHERE pubkey=?1").bind(1, pubkey).run();
}

// A hold counts only while until is strictly after now; sweepExpired removes it once until <= now.
std::optional<std::string> SqliteTx::usernameHolder(const std::string& username, std::int64_t now) {
  auto q = db_.prepare("SELECT pubkey FROM username_holds WHERE username=?1 AND until>?2");
  q.bind(1, username).bind(2, now);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

// Claiming a name drops any hold on it, whoever held it. The UNIQUE constraint on
// accounts.username makes the UPDATE throw when another account has the name, which rolls back the
// calling job's savepoint.
void SqliteTx::setUsername(const std::string& pubkey, const std::optional<std::string>& username) {
  db_.prepare("UPDATE accounts SET username=?2 WHERE pubkey=?1").bind(1, pubkey).bind(2, username).run();
  if (username) db_.prepare("DELETE FROM username_holds WHERE username=?1").bind(1, *username).run();
}

// OR REPLACE: a newer hold on the same name overwrites the earlier holder and until.
void SqliteTx::holdUsername(const std::string& username, const std::string& pubkey, std::int64_t until) {
  db_.prepare("INSERT OR REPLACE INTO username_holds(username, pubkey, until) VALUES(?1, ?2, ?3)")
      .bind(1, username)
      .bind(2, pubkey)
      .bind(3, until)
      .run();
}

// Sessions, challenges, logins, inbox tokens, backups and the account row always go;
// username_holds rows naming the key are left to expire. With keepQueued false, envelopes whose
// only recipient is this key are deleted before its recipients rows, because the NOT EXISTS test
// needs those rows to find them; envelopes shared with other keys stay.
void SqliteTx::deleteAccount(const std::string& pubkey, bool keepQueued) {
  db_.prepare("DELETE FROM sessions WHERE pubkey=?1").bind(1, pubkey).run();
  db_.prepare("DELETE FROM challenges WHERE pubkey=?1").bind(1, pubkey).run();
  db_.prepare("DELETE FROM logins WHERE pubkey=?1").bind(1, pubkey).run();
  db_.prepare("DELETE FROM inbox_tokens WHERE pubkey=?1").bind(1, pubkey).run();
  db_.prepare("DELETE FROM backups WHERE pubkey=?1").bind(1, pubkey).run();
  if (!keepQueued) {
    db_.prepare("DELETE FROM notices WHERE pubkey=?1").bind(1, pubkey).run();
    db_.prepare("DELETE FROM queue WHERE pubkey=?1").bind(1, pubkey).run();
    db_.prepare(
           "DELETE FROM envelopes WHERE id IN (SELECT envelope_id FROM recipients WHERE pubkey=?1) "
           "AND NOT EXISTS (SELECT 1 FROM recipients r WHERE r.envelope_id=envelopes.id AND r.pubkey<>?1)")
        .bind(1, pubkey)
        .run();
    db_.prepare("DELETE FROM recipients WHERE pubkey=?1").bind(1, pubkey).run();
  }
  db_.prepare("DELETE FROM accounts WHERE pubkey=?1").bind(1, pubkey).run();
}

// One backup per key; a new one replaces the old seed and updated_at.
void SqliteTx::putBackup(const std::string& pubkey, const std::string& encryptedSeedB64, std::int64_t now) {
  db_.prepare("INSERT OR REPLACE INTO backups(pubkey, encrypted_seed_b64, updated_at) VALUES(?1, ?2, ?3)")
      .bind(1, pubkey)
      .bind(2, encryptedSeedB64)
      .bind(3, now)
      .run();
}

// True only when a backup row existed and was deleted.
bool SqliteTx::deleteBackup(const std::string& pubkey) {
  return db_.prepare("DELETE FROM backups WHERE pubkey=?1").bind(1, pubkey).run() > 0;
}

// The envelope INSERT throws on a repeated id before any recipient rows are written. OR IGNORE
// makes a key listed twice produce one recipients row and one queue row; each queue row copies
// expiresAt so queuePage can filter on it directly.
void SqliteTx::insertEnvelope(const EnvelopeRecord& e, const Blob& blob, const std::vector<std::string>& recipients,
                              const std::optional<Blob>& deleteKeyHash) {
  auto insert = db_.prepare(
      "INSERT INTO envelopes(id, sender, sender_username, group_id, sealed, ts, ttl, expires_at, created_at, "
      "delete_key_hash, blob) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  insert.bind(1, e.id).bind(2, e.sender).bind(3, e.senderUsername).bind(4, e.groupId);
  insert.bind(5, static_cast<std::int64_t>(e.sealed)).bind(6, e.ts).bind(7, e.ttl).bind(8, e.expiresAt);
  insert.bind(9, e.createdAt);
  // A missing hash is stored as NULL, which sealedDeleteKeyHash excludes.
  if (deleteKeyHash) insert.bind(10, *deleteKeyHash);
  else insert.bindNull(10);
  insert.bind(11, blob);
  insert.run();
  for (const auto& recipient : recipients) {
    db_.prepare("INSERT OR IGNORE INTO recipients(envelope_id, pubkey) VALUES(?1, ?2)")
        .bind(1, e.id)
        .bind(2, recipient)
        .run();
    db_.prepare("INSERT OR IGNORE INTO queue(pubkey, envelope_id, expires_at) VALUES(?1, ?2, ?3)")
        .bind(1, recipient)
        .bind(2, e.id)
        .bind(3, e.expiresAt)
        .run();
  }
}

bool SqliteTx::ackQueued(const std::string& recipient, const std::string& envelopeId) {
  return db_.prepare("DELETE FROM queue WHERE pubkey=?1 AND envelope_id=?2").bind(1, recipient).bind(2, envelopeId).run() >
         0;
}

// The result reports the recipients row, not the queue row. Once no recipient is left the envelope
// row itself is deleted, so the last removal frees the blob.
bool SqliteTx::removeForRecipient(const std::string& envelopeId, const std::string& recipient) {
  ackQueued(recipient, envelopeId);
  const bool removed =
      db_.prepare("DELETE FROM recipients WHERE envelope_id=?1 AND pubkey=?2").bind(1, envelopeId).bind(2, recipient).run() >
      0;
  db_.prepare(
         "DELETE FROM envelopes WHERE id=?1 AND NOT EXISTS (SELECT 1 FROM recipients WHERE envelope_id=?1)")
      .bind(1, envelopeId)
      .run();
  return removed;
}

// nullopt when the envelope is unknown, not sealed, expired, or stored without a delete key hash.
std::optional<Blob> SqliteTx::sealedDeleteKeyHash(const std::string& envelopeId, std::int64_t now) {
  auto q = db_.prepare(
      "SELECT delete_key_hash FROM envelopes WHERE id=?1 AND sealed=1 AND expires_at>?2 "
      "AND delete_key_hash IS NOT NULL");
  q.bind(1, envelopeId).bind(2, now);
  if (!q.step()) return std::nullopt;
  return q.blob(0);
}

// Recipients are collected before any delete; an unknown id returns an empty list and deletes
// nothing.
std::vector<std::string> SqliteTx::removeEnvelope(const std::string& envelopeId) {
  std::vector<std::string> recipients;
  {
    auto q = db_.prepare("SELECT pubkey FROM recipients WHERE envelope_id=?1");
    q.bind(1, envelopeId);
    while (q.step()) recipients.push_back(q.text(0));
  }
  db_.prepare("DELETE FROM queue WHERE envelope_id=?1").bind(1, envelopeId).run();
  db_.prepare("DELETE FROM recipients WHERE envelope_id=?1").bind(1, envelopeId).run();
  db_.prepare("DELETE FROM envelopes WHERE id=?1").bind(1, envelopeId).run();
  return recipients;
}

// A token already stored returns true without counting against the cap. Otherwise the count is
// checked first: with cap 5 and five tokens stored, a new token is refused with false.
bool SqliteTx::addInboxToken(const std::string& pubkey, const Blob& tokenHash, std::int64_t now, int cap) {
  if (hasInboxToken(pubkey, tokenHash)) return true;
  {
    auto count = db_.prepare("SELECT COUNT(*) FROM inbox_tokens WHERE pubkey=?1");
    count.bind(1, pubkey);
    count.step();
    if (count.int64(0) >= cap) return false;
  }
  db_.prepare("INSERT INTO inbox_tokens(pubkey, token_hash, created_at) VALUES(?1, ?2, ?3)")
      .bind(1, pubkey)
      .bind(2, tokenHash)
      .bind(3, now)
      .run();
  return true;
}

void SqliteTx::revokeInboxToken(const std::string& pubkey, const Blob& tokenHash) {
  db_.prepare("DELETE FROM inbox_tokens WHERE pubkey=?1 AND token_hash=?2").bind(1, pubkey).bind(2, tokenHash).run();
}

void SqliteTx::addNotice(const std::string& pubkey, const std::string& frame, std::int64_t expiresAt) {
  db_.prepare("INSERT INTO notices(pubkey, frame, expires_at) VALUES(?1, ?2, ?3)")
      .bind(1, pubkey)
      .bind(2, frame)
      .bind(3, expiresAt)
      .run();
}

void SqliteTx::deleteNotices(const std::vector<std::int64_t>& ids) {
  // One DELETE per id; ids that no longer exist are ignored, and an empty list does nothing.
  for (auto id : ids) db_.prepare("DELETE FROM notices WHERE id=?1").bind(1, id).run();
}

// The first call for a day stores 32 random bytes; later calls for that day return the stored
// ones.
Blob SqliteTx::dailySecret(std::int64_t day) {
  {
    auto q = db_.prepare("SELECT secret FROM daily_secrets WHERE day=?1");
    q.bind(1, day);
    if (q.step()) return q.blob(0);
  }
  Blob secret = crypto::randomBytes(32);
  db_.prepare("INSERT INTO daily_secrets(day, secret) VALUES(?1, ?2)").bind(1, day).bind(2, secret).run();
  // Keeps day and day-1 only: for day 100 everything below 99 is deleted, so the previous day's
  // secret stays available.
  db_.prepare("DELETE FROM daily_secrets WHERE day<?1").bind(1, day - 1).run();
  return secret;
}

// Order matters: recipients rows are found through envelopes still present, so they must go before
// the envelope rows. Only the envelope count is recorded in counts.
SweepCounts SqliteTx::sweepExpired(std::int64_t now) {
  SweepCounts counts;
  db_.prepare("DELETE FROM queue WHERE expires_at<=?1").bind(1, now).run();
  db_.prepare(
         "DELETE FROM recipients WHERE envelope_id IN (SELECT id FROM envelopes WHERE expires_at<=?1)")
      .bind(1, now)
      .run();
  counts.envelopes = db_.prepare("DELETE FROM envelopes WHERE expires_at<=?1").bind(1, now).run();
  db_.prepare("DELETE FROM notices WHERE expires_at<=?1").bind(1, now).run();
  db_.prepare("DELETE FROM challenges WHERE expires_at<=?1").bind(1, now).run();
  db_.prepare("DELETE FROM sessions WHERE expires_at<=?1").bind(1, now).run();
  db_.prepare("DELETE FROM username_holds WHERE until<=?1").bind(1, now).run();
  return counts;
}

std::vector<std::string> SqliteTx::idleAnonymousAccounts(std::int64_t idleBefore, int limit) {
  // No ORDER BY, so which idle accounts fill the limit is unspecified.
  auto q = db_.prepare(
      "SELECT pubkey FROM accounts WHERE username IS NULL AND last_active_at<?1 LIMIT ?2");
  q.bind(1, idleBefore).bind(2, static_cast<std::int64_t>(limit));
  std::vector<std::string> out;
  while (q.step()) out.push_back(q.text(0));
  return out;
}

}  // namespace sivra::relay
