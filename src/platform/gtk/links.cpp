#include <string>

#include "platform/gtk/app_impl.hpp"
#include "platform/url_rules.hpp"

namespace pairsweep::platform {

namespace {

// decide-policy also fires for iframes and cannot tell them apart, so it only
// keeps links out of the app window; the page API's boundary is elsewhere.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const LinkActivation activation{
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .alt = (modifiers & GDK_MOD1_MASK) != 0,
      .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  };
  const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (decide_link(activation, url ? url : "")) {
    case LinkDecision::navigate:
      return FALSE;
    case LinkDecision::open_outside:
      open_in_browser(url);  // a failure leaves nothing to do: the click just has no effect
      break;
    case LinkDecision::refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void attach_link_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

std::optional<std::string> open_in_browser(std::string_view url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) return std::nullopt;
  std::string failure = error->message;
  g_error_free(error);
  return failure;
}

}  // namespace pairsweep::platform
