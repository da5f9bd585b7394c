// The window keeps its page, and nothing is downloaded. decide-policy fires
// for frames too and does not say for which frame a navigation is: only the
// answer tells whether it would become the window's top document, so that
// is where the main frame is held to its page.

#include <string>

#include "platform/gtk/app_impl.hpp"
#include "platform/url_rules.hpp"

namespace pairsweep::platform {

namespace {

// What one view's answers need to know of the navigations before them.
struct NavigationMemory {
  App::Impl* impl;
  bool page_shown = false;
  // The latest navigation let through; a main-frame answer belongs to it when the addresses match.
  std::string url;
  bool user_gesture = false;
  bool reload = false;
};

constexpr const char* memory_key = "pairsweep-navigation-memory";

std::string url_of(WebKitURIRequest* request) {
  const char* url = request ? webkit_uri_request_get_uri(request) : nullptr;
  return url ? url : "";
}

void remember(NavigationMemory& memory, WebKitNavigationAction* action, const std::string& url,
              const LinkActivation& activation) {
  // A redirect keeps the gesture of the navigation it continues.
  if (!webkit_navigation_action_is_redirect(action)) {
    const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
    // A form's POST cannot be handed to the browser: only a GET is opened again there.
    memory.user_gesture = activation.user_gesture && (!method || std::string_view(method) == "GET");
    memory.reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
  }
  memory.url = url;
}

gboolean decide_navigation(NavigationMemory& memory, WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const LinkActivation activation{
      .new_window = new_window,
      .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .alt = (modifiers & GDK_MOD1_MASK) != 0,
      .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  };
  const std::string url = url_of(webkit_navigation_action_get_request(action));
  switch (decide_link(activation, url)) {
    case LinkDecision::navigate:
      remember(memory, action, url, activation);
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    case LinkDecision::open_outside:
      open_in_browser(*memory.impl, url);  // a failure leaves nothing to do: the click just has no effect
      break;
    case LinkDecision::refuse:
      memory.impl->log("refused a navigation to " + loggable_address(url));
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// The engine's own default would save attachments and types it cannot show.
gboolean decide_answer(NavigationMemory& memory, WebKitResponsePolicyDecision* decision) {
  const std::string url = url_of(webkit_response_policy_decision_get_request(decision));
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const bool remembered = url == memory.url;
  const ResponseFacts facts{
      .main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE,
      .page_shown = memory.page_shown,
      .reload = remembered && memory.reload,
      .user_gesture = remembered && memory.user_gesture,
      .attachment = disposition && is_attachment(disposition),
      .displayable = webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE,
  };
  switch (decide_response(facts, url)) {
    case ResponseDecision::show:
      webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
      return TRUE;
    case ResponseDecision::open_outside:
      open_in_browser(*memory.impl, url);
      break;
    case ResponseDecision::refuse:
      memory.impl->log("refused to show " + loggable_address(url));
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& memory = *static_cast<NavigationMemory*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(memory, WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(memory, WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_answer(memory, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<NavigationMemory*>(data)->page_shown = true;
}

// Only the main frame's loads fail here. The engine would show its error
// page in the window's place; the window keeps its page instead, and an
// address the user asked for goes to the browser, as an answer would have.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_url, GError* error, gpointer data) {
  // Refused or stopped: the engine shows nothing for these.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  auto& memory = *static_cast<NavigationMemory*>(data);
  const std::string url = failing_url ? failing_url : "";
  const bool remembered = url == memory.url;
  const ResponseFacts facts{.main_frame = true,
                            .page_shown = memory.page_shown,
                            .reload = remembered && memory.reload,
                            .user_gesture = remembered && memory.user_gesture};
  if (decide_response(facts, url) == ResponseDecision::open_outside)
    open_in_browser(*memory.impl, url);
  else
    memory.impl->log("could not load " + loggable_address(url));
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer impl) {
  webkit_download_cancel(download);
  static_cast<App::Impl*>(impl)->log("refused to download " + loggable_address(url_of(webkit_download_get_request(download))));
}

}  // namespace

void attach_link_policy(App::Impl& impl, WebKitWebView* view) {
  auto* memory = new NavigationMemory{.impl = &impl};
  g_object_set_data_full(G_OBJECT(view), memory_key, memory,
                         [](gpointer data) { delete static_cast<NavigationMemory*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), memory);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), memory);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), memory);
}

void forget_shown_page(WebKitWebView* view) {
  static_cast<NavigationMemory*>(g_object_get_data(G_OBJECT(view), memory_key))->page_shown = false;
}

void refuse_downloads(App::Impl& impl, WebKitWebContext* context) {
  // Every view and frame of the context: a link with `download`, an
  // attachment, the context menu's saving entries.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &impl);
}

std::optional<std::string> open_in_browser(const App::Impl& impl, std::string_view url) {
  GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
  for (const std::string& name : impl.web_process_variables) g_app_launch_context_unsetenv(launch.get(), name.c_str());
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), launch.get(), &error)) return std::nullopt;
  std::string failure = error->message;
  g_error_free(error);
  return failure;
}

}  // namespace pairsweep::platform
