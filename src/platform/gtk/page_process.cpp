// A window outlives its page's process: when WebKit reports that the process
// has ended, the window loads its page again, or, when the page keeps failing
// (page_restarts.hpp), tells the user and ends the run once they close the
// message. Without this the window would keep the faded last picture of the
// page for good, and take no input.

#include <cctype>
#include <string>
#include <string_view>

#include "platform/gtk/app_impl.hpp"

namespace pairsweep::platform {

namespace {

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended through the API";
  }
  return "ended";
}

std::string capitalized(std::string text) {
  if (!text.empty()) text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return text;
}

void on_failure_answered(GtkDialog* dialog, gint, gpointer data) {
  // The button, Escape and closing the dialog all end the run: the page cannot come back.
  auto& impl = *static_cast<App::Impl*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  impl.app->exit(page_failure_status);
}

GtkWindow* shown_window(const App::Impl& impl, const Window& preferred) {
  if (gtk_widget_get_visible(GTK_WIDGET(preferred.window))) return preferred.window;
  for (const std::unique_ptr<Window>& window : impl.windows)
    if (gtk_widget_get_visible(GTK_WIDGET(window->window))) return window->window;
  return nullptr;
}

void show_page_failure(App::Impl& impl, const Window& window, std::string_view reason) {
  if (impl.page_failure_shown) return;
  impl.page_failure_shown = true;
  const std::string product = impl.config.name.empty() ? "the program" : impl.config.name;
  const std::string primary = capitalized(window.description) + "'s page keeps failing";
  const std::string secondary = "Its page process has ended " + std::to_string(page_ends_that_give_up) +
                                " times in a row, the last time because it " + std::string(reason) + ". Quit " +
                                product + " and start it again. If the page fails again, close other programs " +
                                "to free memory, or restart the computer.";
  GtkWidget* dialog =
      gtk_message_dialog_new(shown_window(impl, window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), (impl.config.name.empty() ? std::string("Error")
                                                                      : impl.config.name + " \u2013 Error")
                                               .c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_failure_answered), &impl);
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_page_finished(WebKitWebView*, WebKitLoadEvent event, gpointer record) {
  if (event == WEBKIT_LOAD_FINISHED) note_page_up(static_cast<Window*>(record)->restarts, PageClock::now());
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer record) {
  auto& window = *static_cast<Window*>(record);
  App::Impl& impl = *window.owner;
  window.page = std::make_shared<const bool>();
  // A hidden window whose page has not loaded yet loads it later, in a new process.
  if (!window.deferred_url.empty()) return;
  const AfterPageEnd next = note_page_end(window.restarts, PageClock::now());
  const std::string ended = window.description + "'s page process " + std::string(reason_text(reason));
  if (impl.hooks.on_page_lost) impl.hooks.on_page_lost(*impl.app, window.label);
  if (next == AfterPageEnd::load_again) {
    impl.log(ended + "; loading its page again");
    forget_shown_page(view);
    webkit_web_view_load_uri(view, window.page_url.c_str());
    return;
  }
  impl.log(ended + "; it keeps failing, so its page is not loaded again");
  show_page_failure(impl, window, reason_text(reason));
}

}  // namespace

void attach_page_restarts(Window& window) {
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_page_finished), &window);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_page_process_ended), &window);
}

}  // namespace pairsweep::platform
