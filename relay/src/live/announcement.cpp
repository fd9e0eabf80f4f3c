/*
 * Builds what a recipient learns about one envelope: its id and timing always, sender fields only
 * when it is unsealed and has a sender, and its group id when present.
 */
#include "live/announcement.hpp"

namespace sivra::relay {

nlohmann::json announcement(const EnvelopeRecord& e) {
  nlohmann::json a = {{"envelope_id", e.id}, {"ts", e.ts}, {"ttl", e.ttl}, {"expires_at", e.expiresAt}};
  if (e.sealed) {
    a["sealed"] = true;
  } else if (e.sender) {
    a["sender_pubkey_hex"] = *e.sender;
    // The sender key is written under two field names.
    a["from"] = *e.sender;
    if (e.senderUsername) a["from_username"] = *e.senderUsername;
  }
  if (e.groupId) a["group_id"] = *e.groupId;
  return a;
}

}  // namespace sivra::relay
