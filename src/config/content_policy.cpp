#include "config/content_policy.hpp"

#include <boost/url/parse.hpp>

#include "config/shared_constants.hpp"
#include "platform/webview_app.hpp"

namespace pairsweep {

namespace {

// "scheme://host[:port]" of an absolute address; empty when it has none.
std::string origin_of(std::string_view address) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
}

// The settings' checks allow plain http only on loopback, for the stand-ins.
std::string stand_in_origin(const ServiceSettings& services) {
  return services.graph_base_url.starts_with("http://") ? origin_of(services.graph_base_url) : std::string();
}

}  // namespace

std::string content_security_policy(const ServiceSettings& services) {
  const std::string stand_in = stand_in_origin(services);
  const std::string and_stand_in = stand_in.empty() ? "" : " " + stand_in;
  const std::string outside = "https:" + and_stand_in;
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; worker-src 'self'; img-src 'self' " +
         outside + "; media-src " + outside + "; connect-src 'self' " + outside + "; frame-src 'self' " +
         origin_of(document_viewer_url) + and_stand_in +
         "; frame-ancestors 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::string pdf_frame_content_policy() {
  const std::string own = std::string(platform::app_origin);
  const std::string files = own + std::string(pdf_frame_files);
  return "default-src 'none'; script-src " + files + "; style-src " + files + "; font-src " + files +
         "; connect-src " + files + "; worker-src blob:; frame-ancestors " + own + "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace pairsweep
