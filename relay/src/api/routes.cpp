/*
 * Calls each resource's registration function once, so every route ends up on the relay's router.
 */
#include "api/api.hpp"

namespace sivra::relay {

void registerRoutes(Relay& relay) {
  registerHealthRoutes(relay);
  registerAuthRoutes(relay);
  registerUserRoutes(relay);
  registerLoginRoutes(relay);
  registerBackupRoutes(relay);
  registerEnvelopeRoutes(relay);
  registerSealedRoutes(relay);
  registerInboxTokenRoutes(relay);
}

}  // namespace sivra::relay
