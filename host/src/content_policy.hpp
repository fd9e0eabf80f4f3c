#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sivra {

// The content-security policy of every HTML document the host serves. Each entry of
// `script_hashes` is a CSP hash source such as "'sha256-…'" for a script the host
// injects itself; it is appended to the script directive.
std::string content_security_policy(std::span<const std::string> script_hashes = {});

// Returns `html` with the policy as a <meta http-equiv> element placed first inside
// <head>, so it governs every element that follows. Without a <head> the element
// goes right after <html>, and without that at the very start.
std::string insert_policy_meta(std::string_view html, std::string_view policy);

} // namespace sivra
