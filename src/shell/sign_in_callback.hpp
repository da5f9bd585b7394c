#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "services/auth_state.hpp"
#include "shell/commands.hpp"

namespace pairsweep {

// Whether a command-line argument begins with the URL scheme and a colon,
// compared byte by byte.
bool is_scheme_argument(std::string_view argument);

// The sign-in links of a later start's command line (program path included):
// each scheme argument that parses as a URL.
std::vector<boost::urls::url> second_instance_links(std::span<const std::string> arguments);

// The sign-in links of one deep-link delivery: each URL whose normal form
// (scheme in lower case) begins with the URL scheme and "://". Nullopt when
// an element is not a URL: such a delivery is ignored as a whole.
std::optional<std::vector<boost::urls::url>> deep_link_links(std::span<const std::string> urls);

// The query as application/x-www-form-urlencoded pairs, decoded; of a
// repeated name the last value counts.
std::map<std::string, std::string> query_values(boost::urls::url_view link);

// The code of the first link that has one and whose `state` equals the
// pending state, which is cleared in the same locked step; so each sign-in
// attempt yields at most one code. Links without a code, or with another
// state, leave the pending state as it was.
std::optional<std::string> take_authorization_code(std::span<const boost::urls::url> links, AuthState& auth_state);

// The callbacks emit "auth-callback" with the code of a matching link. Such a
// link brings "main" forward: a later start shows and focuses it, a deep link
// only focuses it. A link that matches nothing pending brings nothing forward;
// a later start without any scheme argument shows and focuses "main".
void on_second_instance(const CommandContext& context, std::span<const std::string> arguments);
void on_deep_link(const CommandContext& context, std::span<const std::string> urls);

}  // namespace pairsweep
