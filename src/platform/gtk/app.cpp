#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include "platform/gtk/app_impl.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/url_rules.hpp"

namespace pairsweep::platform {

namespace {

constexpr std::string_view automation_flag = "--automation";

constexpr const char* view_given_key = "pairsweep-view-given";

WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  // Each session drives the window already on screen; windows are never
  // created for it. A later session, e.g. after a page process ended the
  // first one, attaches to the running program and drives it too.
  const auto& impl = *static_cast<const App::Impl*>(data);
  if (g_object_get_data(G_OBJECT(session), view_given_key)) return nullptr;
  const auto shown = std::ranges::find_if(impl.windows, [](const std::unique_ptr<Window>& window) {
    return gtk_widget_get_visible(GTK_WIDGET(window->window));
  });
  if (shown == impl.windows.end()) return nullptr;
  g_object_set_data(G_OBJECT(session), view_given_key, GINT_TO_POINTER(TRUE));
  return (*shown)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto& impl = *static_cast<App::Impl*>(data);
  guint major = 0;
  guint minor = 0;
  guint micro = 0;
  std::sscanf(impl.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl.config.name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// Everything but the windows themselves: the web context, the icon, the
// pages, the start-up hook and a start-up link.
void finish_start(App::Impl& impl, const std::vector<GtkWindow*>& opened, const std::vector<std::string>& args) {
  impl.context = create_web_context(impl);
  if (impl.automation) {
    webkit_web_context_set_automation_allowed(impl.context.get(), TRUE);
    g_signal_connect(impl.context.get(), "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
  if (!impl.config.icon.empty() && impl.config.assets)
    if (std::optional<Served> icon = impl.config.assets(impl.config.icon)) set_default_window_icon(icon->bytes);
  WebKitWebView* first_view = nullptr;
  Window* first_shown = nullptr;
  for (std::size_t index = 0; index < opened.size(); ++index) {
    const WindowSettings& settings = impl.config.windows[index];
    impl.windows.push_back(create_window(impl, settings, opened[index], first_view));
    if (!first_view) first_view = impl.windows.back()->view;
    if (!first_shown && settings.visible) first_shown = impl.windows.back().get();
  }
  load_hidden_pages_after_first_load(impl, first_shown);
  if (impl.hooks.on_ready) impl.hooks.on_ready(*impl.app);
  if (!impl.hooks.on_deep_link || args.empty()) return;
  if (std::optional<std::string> url = deep_link_url(std::span(args).subspan(1), impl.config.url_scheme))
    impl.hooks.on_deep_link(*impl.app, {std::move(*url)});
}

struct PendingStart {
  App::Impl* impl;
  std::vector<GtkWindow*> opened;
  std::vector<std::string> args;
};

gboolean finish_pending_start(gpointer data) {
  auto& pending = *static_cast<PendingStart*>(data);
  pending.impl->start_source = 0;
  finish_start(*pending.impl, pending.opened, pending.args);
  return G_SOURCE_REMOVE;
}

void forget_pending_start(gpointer data) { delete static_cast<PendingStart*>(data); }
void forget_pending_start_closure(gpointer data, GClosure*) { forget_pending_start(data); }

gboolean on_first_frame(GtkWidget* window, cairo_t*, gpointer data) {
  auto* pending = new PendingStart(*static_cast<PendingStart*>(data));
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_frame), data);
  // After this frame has gone out; the source goes with the run if the run ends first.
  pending->impl->start_source =
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish_pending_start, pending, forget_pending_start);
  return FALSE;
}

void start(App::Impl& impl, const std::vector<std::string>& args) {
  impl.started = true;
  std::vector<GtkWindow*> opened;
  GtkWindow* first_picture = nullptr;
  for (const WindowSettings& settings : impl.config.windows) {
    opened.push_back(open_window(impl, settings));
    if (!first_picture && settings.visible && settings.placeholder.rgb) first_picture = opened.back();
  }
  if (!first_picture) return finish_start(impl, opened, args);
  // The picture reaches the screen first; starting the web views and
  // decoding the icon would hold up its frame.
  g_signal_connect_data(first_picture, "draw", G_CALLBACK(on_first_frame), new PendingStart{&impl, opened, args},
                        forget_pending_start_closure, G_CONNECT_AFTER);
}

// GtkApplication's own start-up opens the display and ends the process when
// there is none. Start-up runs only in the primary instance, after the bus
// registration, so a later start hands over without touching the display;
// the primary without one is left without GTK and run() reports it.
void start_up_on_the_display(GApplication* application) {
  if (gtk_init_check(nullptr, nullptr))
    return G_APPLICATION_CLASS(g_type_class_peek(GTK_TYPE_APPLICATION))->startup(application);
  G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION))->startup(application);
}

void init_application_class(gpointer type_class, gpointer) {
  GApplicationClass* application = G_APPLICATION_CLASS(type_class);
  const GApplicationClass* plain = G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION));
  application->startup = start_up_on_the_display;
  // GTK's own D-Bus steps only export its profiler hook. GApplication's let a
  // primary without a display leave the bus without the warning GLib gives
  // an application that registered but never ran.
  application->dbus_register = plain->dbus_register;
  application->dbus_unregister = plain->dbus_unregister;
}

GType application_type() {
  static const GType type =
      g_type_register_static_simple(GTK_TYPE_APPLICATION, "PairsweepApplication", sizeof(GtkApplicationClass),
                                    init_application_class, sizeof(GtkApplication), nullptr, G_TYPE_FLAG_NONE);
  return type;
}

gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (g_application_command_line_get_is_remote(command_line)) {
    // The later start's process ends with the status returned here.
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (impl.hooks.on_second_instance) impl.hooks.on_second_instance(*impl.app, std::move(args), cwd ? cwd : "");
    return 0;
  }
  std::erase(args, automation_flag);
  start(impl, args);
  return 0;
}

}  // namespace

App::Impl::~Impl() {
  if (application) g_object_unref(application);
}

Window* App::Impl::find(std::string_view label) const {
  const auto found = std::ranges::find(windows, label, &Window::label);
  return found == windows.end() ? nullptr : found->get();
}

void App::Impl::forget(const Window* window) {
  std::erase_if(windows, [window](const std::unique_ptr<Window>& held) { return held.get() == window; });
}

void App::Impl::deliver_to_all(const std::string& script) const {
  for (const std::unique_ptr<Window>& window : windows) deliver_script(window->view, script);
}

void App::Impl::log(std::string_view line) const {
  if (hooks.on_log) hooks.on_log(line);
}

App::App(AppConfig config, AppHooks hooks) : impl_(std::make_shared<Impl>()) {
  impl_->app = this;
  impl_->config = std::move(config);
  impl_->hooks = std::move(hooks);
}

App::~App() = default;

Result<int> App::run(int argc, char** argv) {
  Impl& impl = *impl_;
  if (!g_application_id_is_valid(impl.config.identifier.c_str()))
    return Error{"the application identifier " + impl.config.identifier + " is not valid"};
  impl.automation = std::find(argv, argv + argc, automation_flag) != argv + argc;
  // GLib's threads start with the registration below.
  impl.web_process_variables = prepare_web_process_environment();
  // Automated runs stay single-instance: the hand-over is what their tests drive.
  impl.application = GTK_APPLICATION(g_object_new(application_type(), "application-id", impl.config.identifier.c_str(),
                                                  "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  g_signal_connect(impl.application, "command-line", G_CALLBACK(on_command_line), &impl);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl.application), nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return Error{std::move(message)};
  }
  // Only the instance that shows the windows needs the display.
  if (!g_application_get_is_remote(G_APPLICATION(impl.application)) && !gdk_display_get_default())
    return Error{"cannot open the display"};
  const int status = g_application_run(G_APPLICATION(impl.application), argc, argv);
  if (impl.start_source) g_source_remove(impl.start_source);

  std::vector<GtkWidget*> remaining;
  for (const std::unique_ptr<Window>& window : impl.windows) remaining.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* window : remaining) gtk_widget_destroy(window);
  // Off the screen now, even if the process still winds down unfinished work.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  return impl.started ? impl.exit_status : status;
}

bool App::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

bool App::show(std::string_view label) {
  Window* window = impl_->find(label);
  if (window) gtk_widget_show(GTK_WIDGET(window->window));
  return window != nullptr;
}

bool App::focus(std::string_view label) {
  Window* window = impl_->find(label);
  if (!window) return false;
  if (gtk_widget_get_visible(GTK_WIDGET(window->window))) gtk_window_present(window->window);
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  return true;
}

void App::close(std::string_view label) {
  post_to_main([weak = std::weak_ptr(impl_), label = std::string(label)] {
    if (auto impl = weak.lock())
      if (Window* window = impl->find(label)) gtk_widget_destroy(GTK_WIDGET(window->window));
  });
}

void App::exit(int status) {
  post_to_main([weak = std::weak_ptr(impl_), status] {
    if (auto impl = weak.lock()) {
      impl->exit_status = status;
      g_application_quit(G_APPLICATION(impl->application));
    }
  });
}

void App::emit_event(std::string_view event, const boost::json::value& payload) {
  run_on_main([weak = std::weak_ptr(impl_), script = event_delivery_script(event, payload)] {
    if (auto impl = weak.lock()) impl->deliver_to_all(script);
  });
}

}  // namespace pairsweep::platform
