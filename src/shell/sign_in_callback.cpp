#include "shell/sign_in_callback.hpp"

#include <algorithm>
#include <mutex>

#include <boost/url/params_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>

#include "config/identity.hpp"

namespace pairsweep {

namespace urls = boost::urls;

bool is_scheme_argument(std::string_view argument) {
  return argument.starts_with(url_scheme) && argument.substr(url_scheme.size()).starts_with(':');
}

std::vector<urls::url> second_instance_links(std::span<const std::string> arguments) {
  std::vector<urls::url> links;
  for (const std::string& argument : arguments) {
    if (!is_scheme_argument(argument)) continue;
    if (auto parsed = urls::parse_uri(argument)) links.emplace_back(*parsed);
  }
  return links;
}

std::optional<std::vector<urls::url>> deep_link_links(std::span<const std::string> texts) {
  const std::string prefix = std::string(url_scheme) + "://";
  std::vector<urls::url> links;
  for (const std::string& text : texts) {
    auto parsed = urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    urls::url link(*parsed);
    link.normalize_scheme();
    if (link.buffer().starts_with(prefix)) links.push_back(std::move(link));
  }
  return links;
}

std::map<std::string, std::string> query_values(urls::url_view link) {
  std::map<std::string, std::string> values;
  // The query is read from its own text: Boost.URL 1.81 reads past the end of a
  // URL's empty query when a fragment follows it ("?#").
  const auto query = urls::parse_query(link.encoded_query());
  if (!query) return values;
  // Percent escapes decoded, "+" as a blank.
  const urls::params_view params(*query, urls::encoding_opts{true, false, false});
  for (const urls::param& pair : params) values.insert_or_assign(pair.key, pair.value);
  return values;
}

std::optional<std::string> take_authorization_code(std::span<const urls::url> links, AuthState& auth_state) {
  for (const urls::url& link : links) {
    std::map<std::string, std::string> values = query_values(link);
    const auto code = values.find("code");
    const auto state = values.find("state");
    if (code == values.end() || state == values.end()) continue;
    const std::lock_guard lock(auth_state.lock);
    if (auth_state.pending_state.empty() || state->second != auth_state.pending_state) continue;
    auth_state.pending_state.clear();
    return std::move(code->second);
  }
  return std::nullopt;
}

void on_second_instance(const CommandContext& context, std::span<const std::string> arguments) {
  const std::optional<std::string> code = take_authorization_code(second_instance_links(arguments), context.auth_state);
  // A start of the program on its own is the user's; a sign-in link brings the
  // window forward only when it completes the pending sign-in, so that no
  // other program can raise it with a forged or replayed link.
  const bool plain_start = std::ranges::none_of(arguments, is_scheme_argument);
  if (code || plain_start) {
    context.windows.show("main");
    context.windows.focus("main");
  }
  if (code) context.app("auth-callback", boost::json::string(*code));
}

void on_deep_link(const CommandContext& context, std::span<const std::string> texts) {
  const std::optional<std::vector<urls::url>> links = deep_link_links(texts);
  if (!links) return;
  const std::optional<std::string> code = take_authorization_code(*links, context.auth_state);
  if (!code) return;
  context.windows.focus("main");
  context.app("auth-callback", boost::json::string(*code));
}

}  // namespace pairsweep
