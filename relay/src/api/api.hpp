// Route registration, one function per resource file.
#pragma once

namespace sivra::relay {

class Relay;

void registerRoutes(Relay& relay);

void registerHealthRoutes(Relay& relay);
void registerAuthRoutes(Relay& relay);
void registerUserRoutes(Relay& relay);
void registerLoginRoutes(Relay& relay);
void registerBackupRoutes(Relay& relay);
void registerEnvelopeRoutes(Relay& relay);
void registerSealedRoutes(Relay& relay);
void registerInboxTokenRoutes(Relay& relay);

}  // namespace sivra::relay
