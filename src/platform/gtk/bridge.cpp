// The page API's native end. The message handler lives only in an isolated
// script world whose script is injected into top frames of the app origin, so
// neither iframes nor pages of any other origin can reach it: WebKit tells
// the native side nothing about a message's frame or origin.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/gtk/app_impl.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/page_api_script.hpp"
#include "platform/page_protocol.hpp"
#include "platform/url_rules.hpp"

namespace pairsweep::platform {

namespace {

constexpr const char* handler_name = "pairsweep";  // bridge_script names it too
constexpr const char* world_name = "pairsweep-bridge";

// Relays the main world's requests to the handler and delivers answers and
// native events back, all as JSON text: only primitives cross between worlds.
// A reply that is no text was delivered to the page directly (see PendingAnswer).
constexpr const char* bridge_script = R"js((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.pairsweep;
  const respond = (text) => window.dispatchEvent(new CustomEvent('pairsweep:response', { detail: text }));
  window.addEventListener('pairsweep:request', (event) => {
    if (typeof event.detail !== 'string') return;
    // The native side reads the call; its id is read here only to answer a failure, not for every call:
    // a call may carry megabytes (a report's text).
    channel.postMessage(event.detail).then((text) => { if (typeof text === 'string') respond(text); }, (error) => {
      let id;
      try { id = JSON.parse(event.detail).id; } catch { return; }
      if (Number.isSafeInteger(id)) respond(JSON.stringify({ id, ok: false, error: String(error?.message ?? error) }));
    });
  });
  globalThis.__pairsweepDeliver = (text) =>
    window.dispatchEvent(new CustomEvent('pairsweep:event', { detail: text }));
})();
)js";

// From this size on a result does not go back as the reply's value. That
// made it a JavaScript string in this process first, which took the larger
// part of a second for a large drive's scan and stayed for seconds, then
// another string in the page for JSON.parse. Instead the page's main world
// runs a script that calls the page API with the answer itself, which the
// engine reads as JSON.
constexpr std::size_t direct_answer_bytes = 1 << 20;

// Owns the references that answering needs; released on the main thread.
struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  GWeakRef view;  // the asking page's
  std::weak_ptr<const bool> page;  // gone with the asking page's process
  std::int64_t id;

  PendingAnswer(WebKitScriptMessageReply* message_reply, JSCContext* value_context, WebKitWebView* asking_view,
                std::weak_ptr<const bool> asking_page, std::int64_t call_id)
      : reply(webkit_script_message_reply_ref(message_reply)),
        context(JSC_CONTEXT(g_object_ref(value_context))),
        page(std::move(asking_page)),
        id(call_id) {
    g_weak_ref_init(&view, asking_view);
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    g_weak_ref_clear(&view);
  }

  // `text`: serialized JSON when ok, else the error message.
  void send(bool ok, std::string text) {
    // The page loaded after it numbers its calls from 1 again: a direct answer
    // there could settle one of them. The reply itself belonged to the gone process.
    if (page.expired()) return;
    if (ok && text.size() >= direct_answer_bytes) {
      GObjectPtr<WebKitWebView> asking(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
      const char* address = asking ? webkit_web_view_get_uri(asking.get()) : nullptr;
      // Only into a page of the app origin, which has the page API in its main world.
      if (address && is_app_url(address)) {
        const std::string script = direct_answer_script(id, std::move(text));
        webkit_web_view_evaluate_javascript(asking.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        GObjectPtr<JSCValue> delivered(jsc_value_new_null(context));
        return webkit_script_message_reply_return_value(reply, delivered.get());
      }
    }
    const std::string answer = answer_text(id, ok, text);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, answer.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context, const Window& window, std::int64_t id) {
  // Reply calls this exactly once, which hands `pending` over to the main thread.
  auto* pending = new PendingAnswer(reply, context, window.view, window.page, id);
  return Reply([pending](bool ok, std::string text) {
    auto deliver = [pending, ok, text = std::move(text)]() mutable {
      std::unique_ptr<PendingAnswer>(pending)->send(ok, std::move(text));
    };
    // On the event-loop thread the answer goes at once, ahead of a close or
    // exit that the same command queued.
    run_on_main(std::move(deliver));
  });
}

std::string not_allowed(std::string_view operation) { return std::string(operation) + " is not allowed"; }

bool allows(const Window& window, std::string_view operation) {
  return window.permissions.operations.contains(operation);
}

struct Dispatch {
  Window& window;
  Reply& reply;

  void operator()(InvokeRequest& call) const {
    App::Impl& impl = *window.owner;
    // Without a handler the reply is dropped, which rejects the call.
    if (impl.hooks.on_command)
      impl.hooks.on_command(*impl.app,
                            Invocation{window.label, std::move(call.command), std::move(call.args), std::move(reply)});
  }

  void operator()(EmitRequest& call) const {
    if (!allows(window, "emit")) return reply.err(not_allowed("emit"));
    window.owner->deliver_to_all(event_delivery_script(call.event, call.payload));
    reply.ok(nullptr);
  }

  void operator()(WindowRequest& call) const {
    if (!allows(window, call.operation)) return reply.err(not_allowed(call.operation));
    run_window_operation(window.window, call.operation);
    reply.ok(nullptr);
  }

  void operator()(OpenUrlRequest& call) const {
    if (!allows(window, "openUrl")) return reply.err(not_allowed("openUrl"));
    if (!is_openable_url(call.url)) return reply.err(not_allowed("opening " + call.url));
    if (std::optional<std::string> failure = open_in_browser(*window.owner, call.url)) return reply.err(*failure);
    reply.ok(nullptr);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer record) {
  std::optional<PageRequest> request;
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    request = read_page_request(text.get());
  }
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, "not a call of the page API");
    return TRUE;
  }
  Window& window = *static_cast<Window*>(record);
  Reply answer = make_reply(reply, jsc_value_get_context(value), window, request->id);
  if (!request->call) {
    answer.err(request->call.error().message);
    return TRUE;
  }
  std::visit(Dispatch{window, answer}, *request->call);
  return TRUE;
}

// The default screen's, as the desktop set it (XSETTINGS, else GTK's settings.ini):
// the web view makes a double-click of two clicks that far apart at most.
int double_click_time() {
  gint milliseconds = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &milliseconds, nullptr);
  return milliseconds;
}

}  // namespace

void attach_bridge(Window& window) {
  WebKitUserContentManager* content = window.content.get();
  const std::string pattern = std::string(app_origin) + "/*";
  const char* const allow_list[] = {pattern.c_str(), nullptr};
  // Read once per window: a change of the setting reaches the windows opened after it.
  const std::string api_script = page_api_script(double_click_time());

  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_name, allow_list, nullptr);
  WebKitUserScript* api = webkit_user_script_new(api_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_content_manager_add_script(content, api);
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(api);

  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, world_name);
}

std::string event_delivery_script(std::string_view event, const boost::json::value& payload) {
  // A page of another origin in the window has no delivery function: nothing happens there.
  return "void globalThis.__pairsweepDeliver?.(" + script_string(event_text(event, payload)) + ");";
}

void deliver_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, world_name, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pairsweep::platform
