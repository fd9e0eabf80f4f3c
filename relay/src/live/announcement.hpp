// JSON shapes of the live channel's frames.
#pragma once

#include <nlohmann/json.hpp>

#include "store/types.hpp"

namespace sivra::relay {

// What a recipient learns about an envelope: sender fields only when not sealed.
nlohmann::json announcement(const EnvelopeRecord& envelope);

}  // namespace sivra::relay
