#pragma once

#include <string_view>

namespace pairsweep {

// The application's identity, fixed when the program is built.
inline constexpr std::string_view product_name = "Quenterby Pairsweep";
inline constexpr std::string_view app_version = "1.1.0";
// Names the single-instance hand-over, the web views' data folder and the
// protected session entries; changing it loses every stored session.
inline constexpr std::string_view app_identifier = "com.quenterby.pairsweep";
// The scheme of the sign-in links that the maker's redirect page opens.
inline constexpr std::string_view url_scheme = "quenterby-pairsweep";

}  // namespace pairsweep
