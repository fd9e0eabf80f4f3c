#pragma once

#include <string_view>

// Fixed identity of the desktop host, compiled in.
namespace sivra::identity {

inline constexpr std::string_view product_name = "Sivra";
inline constexpr std::string_view version = "0.9.1";
inline constexpr std::string_view application_id = "app.sivra.desktop";
inline constexpr std::string_view description = "Sivra — приватний месенджер";
inline constexpr std::string_view package_name = "sivra-desktop";

// The page's own origin: a custom scheme on a reserved local host name.
inline constexpr std::string_view origin_scheme = "sivra";
inline constexpr std::string_view origin_host = "localhost";
inline constexpr std::string_view origin = "sivra://localhost";
inline constexpr std::string_view index_url = "sivra://localhost/";

} // namespace sivra::identity
