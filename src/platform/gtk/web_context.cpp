#include <string>

#include "platform/content_policy.hpp"
#include "platform/gtk/app_impl.hpp"

namespace pairsweep::platform {

namespace {

// The percent-decoded path of an address of the app origin ("/" for none);
// nullopt for another origin or a malformed escape.
std::optional<std::string> app_path(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  const bool own_host = host && std::string_view(host) == app_host;
  // NULL for a malformed escape or one that decodes to NUL.
  GCharPtr path(own_host ? g_uri_unescape_string(g_uri_get_path(parsed), nullptr) : nullptr);
  g_uri_unref(parsed);
  if (!path) return std::nullopt;
  return *path.get() ? std::string(path.get()) : std::string("/");
}

// The policy of the page at `path`; empty: none.
std::string_view content_policy_of(const AppConfig& config, std::string_view path) {
  const auto own = config.page_policies.find(path);
  return own == config.page_policies.end() ? std::string_view(config.content_policy) : std::string_view(own->second);
}

void answer(WebKitURISchemeRequest* request, const App::Impl& impl, int status, const char* reason, Served served,
            std::string_view path = {}) {
  auto* body = new std::string(std::move(served.bytes));
  const auto length = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
  // The MIME type alone does not show in the response's headers, which fetch() reads.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served.content_type.c_str());
  // On every answer, not just pages: a worker script takes the policy of its own answer.
  if (const std::string_view policy = content_policy_of(impl.config, path); !policy.empty())
    soup_message_headers_replace(headers, "Content-Security-Policy", served_content_policy(policy).c_str());
  const std::string& shared = impl.config.shared_folder;
  if (!shared.empty() && path.starts_with(shared))
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The engine posts each report as one small JSON document.
std::string report_body(WebKitURISchemeRequest* request) {
  constexpr gsize limit = 64 * 1024;
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  std::string text(limit, '\0');
  gsize length = 0;
  if (!body || !g_input_stream_read_all(body.get(), text.data(), limit, &length, nullptr, nullptr)) return {};
  text.resize(length);
  return text;
}

bool is_policy_report(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  return method && path && std::string_view(method) == "POST" && std::string_view(path) == policy_report_path;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const App::Impl& impl = *static_cast<App::Impl*>(data);
  if (is_policy_report(request)) {
    if (std::optional<std::string> line = violation_line(report_body(request))) impl.log(*line);
    return answer(request, impl, 204, "No Content", Served{"", "text/plain"});
  }
  const std::optional<std::string> path = app_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<Served> served = path && impl.config.assets ? impl.config.assets(*path) : std::nullopt;
  if (served)
    answer(request, impl, 200, "OK", std::move(*served), *path);
  else
    answer(request, impl, 404, "Not Found", Served{"Not Found", "text/plain"});
}

// Without a DRM render node no GPU can be reached, and GL runs in software.
bool has_render_node() {
  GDir* devices = g_dir_open("/dev/dri", 0, nullptr);
  if (!devices) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(devices)) found = found || g_str_has_prefix(name, "renderD");
  g_dir_close(devices);
  return found;
}

}  // namespace

std::vector<std::string> prepare_web_process_environment() {
  std::vector<std::string> set;
  if (has_render_node()) return set;
  // Values the user set stay.
  const auto set_unless_given = [&set](const char* name, const char* value) {
    if (g_getenv(name)) return;
    g_setenv(name, value, TRUE);
    set.emplace_back(name);
  };
  // Layers painted through a software GL hold ~60 MB more in the web process
  // than layers painted on the CPU, which gives the same pixels; GL still
  // composites them.
  set_unless_given("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Mesa's software rasterizer runs a thread per core, and all of them stay
  // busy while anything animates: the footer's endless pulse kept 6.5 cores
  // busy at the home screen. With two it keeps two, and the pages' frames
  // come as soon.
  set_unless_given("LP_NUM_THREADS", "2");
  return set;
}

GObjectPtr<WebKitWebContext> create_web_context(App::Impl& impl) {
  // Named by the identifier, so the pages' storage is found again by the next run.
  GCharPtr data_folder(g_build_filename(g_get_user_data_dir(), impl.config.identifier.c_str(), nullptr));
  GCharPtr cache_folder(g_build_filename(g_get_user_cache_dir(), impl.config.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_folder.get(), "base-cache-directory", cache_folder.get(), nullptr));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
  // The pages come from memory and are loaded once: a browser's caches of
  // pages and decoded resources would only hold memory.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve, &impl, nullptr);
  // Not "local": that breaks module scripts. Secure makes the origin a secure context.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  refuse_downloads(impl, context.get());
  return context;
}

}  // namespace pairsweep::platform
