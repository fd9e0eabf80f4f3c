// The client build at /web/ (unknown paths answer its index) and profile
// links /@name, which redirect into the web client.
#pragma once

#include <string_view>

#include "http/call.hpp"

namespace sivra::relay::web {

bool handles(std::string_view path);
// Reads files on the relay's file pool, never on an I/O thread.
void serve(const CallPtr& call);

}  // namespace sivra::relay::web
