/*
 * Helpers for end-to-end journeys that drive the program through a WebDriver session and check
 * what it shows, opens and sends. Every file path comes from environment variables such as
 * PAIRSWEEP_TEST_ROOT, XDG_DATA_HOME and XDG_CONFIG_HOME, and each helper throws when one of them
 * is unset. A sign-in journey runs in this order: the drive server is started in-process or as a
 * child process on a free port; a RecordingHandler registers a shell script as the scheme handler
 * so each address the program opens is appended to a file; the authorize address is followed
 * through two 302 redirects to an app link; and the program is run again with that link. Page
 * helpers find elements by XPath and retry while the page is changing, click through WebDriver or
 * the X server, and take screenshots. run_journey wraps the steps, always stops the driver, and
 * reports content-policy lines from the program's output as a failure.
 */
#include "e2e/journey.hpp"

#include <gio/gio.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/decode_view.hpp>

#include "config/identity.hpp"

namespace pairsweep::e2e {

namespace json = boost::json;
using test::wait_until;

// Build-time settings: the program under test, the server binary that StandinProcess spawns, a
// sample drive, and the folder where take_screenshot saves its pictures.
const std::string program = PAIRSWEEP_PROGRAM;
const std::string standin_program = PAIRSWEEP_STANDIN;
const std::string sample_drive = PAIRSWEEP_SAMPLE_DRIVE;
const std::filesystem::path screenshots = PAIRSWEEP_SCREENSHOTS;

namespace {

// Throws when the variable is unset or empty, so every helper built on it fails before it reads or
// writes any file.
std::filesystem::path environment_folder(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run under tests/run_isolated.sh");
  return value;
}

// Missing parent folders are created and any old content is truncated; a failed open or write is
// only detected at the flush, which then throws.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A missing or unreadable file gives an empty string rather than an error; the polling waits below
// treat empty as "not yet".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A connect to loopback succeeds only while something listens on the port; the socket is closed on
// every path after it is created.
bool accepts_connections(unsigned short port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return connected;
}

// WNOHANG gives 0 while the child lives; once the child has ended, this call reaps it, so the
// caller must not wait on that pid again. An error (-1) also counts as not running.
bool still_running(GPid pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// A pid of 0 means there is nothing to end, so stop() after a failed start, or a second stop(),
// sends no signal. The blocking waitpid reaps the child before GLib releases the pid.
void end_process(GPid pid) {
  if (!pid) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
}

// Child-setup hook for g_spawn_async: the child's stdout goes to the given file, created with
// owner-only permissions. If the open fails the child keeps the inherited stdout and the file
// never appears.
void write_output_to(gpointer path) {
  // In the child, between fork and exec: only async-signal-safe calls.
  const int output = open(static_cast<const char*>(path), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (output >= 0) {
    dup2(output, STDOUT_FILENO);
    close(output);
  }
}

// Starts the stand-in; whether it took the port, which its first line tells
// ("listening ..."): a stand-in that cannot bind ends without it, and a
// connection alone could reach another run's stand-in.
bool start_standin(std::vector<std::string> arguments, GPid& pid) {
  // Removed first so that a first line left by an earlier start cannot be read as this start's
  // answer.
  const std::filesystem::path output = private_root() / "standin-output.txt";
  std::filesystem::remove(output);
  // argv points into the by-value copy `arguments`, which outlives the spawn call.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the pid waitable, so still_running and end_process can wait on
  // it.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, write_output_to,
                     const_cast<char*>(output.c_str()), &pid, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start the stand-in: " + message);
  }
  // The predicate updates `running`, so after the wait the code knows whether the child has
  // already ended and been reaped by still_running.
  bool running = true;
  // Stops at the first complete line or when the child ends; after test::patience it falls through
  // to the same check.
  wait_until([&] { return read_file(output).find('\n') != std::string::npos || !(running = still_running(pid)); },
             test::patience);
  // Only a first line that begins "listening " counts; an empty file after a timeout, or any other
  // first line, is a failed start.
  if (read_file(output).starts_with("listening ")) return true;
  // A child that is still running but never reported is terminated and reaped; a child that has
  // ended was already reaped, so only GLib's pid handle is closed.
  if (running) {
    end_process(pid);
  } else {
    g_spawn_close_pid(pid);  // reaped already
  }
  // Cleared so that stop() and the destructor do not signal a number that may now belong to
  // another process.
  pid = 0;
  return false;
}

std::size_t header_line(char* data, std::size_t size, std::size_t count, void* location) {
  const std::string_view line(data, size * count);
  constexpr std::string_view name = "location:";
  if (line.size() > name.size() && g_ascii_strncasecmp(line.data(), name.data(), name.size()) == 0) {
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    *static_cast<std::string*>(location) = value;
  }
  return size * count;
}

// Reports the whole body as consumed, so curl neither prints it nor aborts the transfer.
std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The Location of a redirect answer to a GET of `address`.
std::string redirect_of(const std::string& address) {
  // The deleter frees the handle on every exit, the throws included.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string location;
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  // "*" keeps these loopback requests away from any proxy set in the environment.
  // CURLOPT_FOLLOWLOCATION is not set, so the 302 and its Location stay visible here.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, header_line);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &location);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ignore_body);
  const CURLcode result = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) throw std::runtime_error("GET " + address + ": " + curl_easy_strerror(result));
  // Only exactly 302 is accepted; any other status, or a 302 without a Location, throws with the
  // status it saw.
  if (status != 302 || location.empty())
    throw std::runtime_error("GET " + address + ": HTTP " + std::to_string(status) + " without a redirect");
  return location;
}

// XPath 1.0 string literals have no escape, so the quote kind that is absent from the text is
// used: it's becomes "it's". Empty text gives ''. Text holding both kinds cannot be written and
// throws.
std::string xpath_literal(std::string_view text) {
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  throw std::invalid_argument("text with both kinds of quote");
}

}  // namespace

// Read again on each call; throws when PAIRSWEEP_TEST_ROOT is unset.
std::filesystem::path private_root() { return environment_folder("PAIRSWEEP_TEST_ROOT"); }

// Retries the in-process server for up to five minutes and treats any exception from its
// constructor as the port still being taken. The last error is not kept, so the final message
// names only the port.
std::unique_ptr<sandbox::StandinServer> standin_on_settings_port(sandbox::Drive drive) {
  sandbox::StandinOptions options;
  options.port = settings_port;
  std::unique_ptr<sandbox::StandinServer> server;
  wait_until(
      [&] {
        try {
          server = std::make_unique<sandbox::StandinServer>(drive, options);
        } catch (const std::exception&) {
        }
        return server != nullptr;
      },
      5min);
  if (!server) throw std::runtime_error("port " + std::to_string(settings_port) + " stayed taken: the stand-in needs it");
  return server;
}

// base_ is the loopback address that the child process will serve.
StandinProcess::StandinProcess(const std::string& drive, unsigned short port, const std::vector<std::string>& options)
    : base_("http://127.0.0.1:" + std::to_string(port)) {
  std::vector<std::string> arguments = {standin_program, "--port", std::to_string(port), "--drive", drive};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The limit is checked only between attempts, so an attempt that starts near the limit still
  // runs to its own end.
  const auto limit = std::chrono::steady_clock::now() + 5min;
  do {
    // Another test run on this machine may hold the port for a while.
    wait_until([&] { return !accepts_connections(port); }, 5min);
    // Another run can take the port between the free check and the bind; start_standin then
    // reports false and the loop waits again.
    if (start_standin(arguments, pid_)) return;
  } while (std::chrono::steady_clock::now() < limit);
  throw std::runtime_error("port " + std::to_string(port) + " stayed taken: the stand-in needs it");
}

// Safe to follow an explicit stop(), because stop() leaves pid_ at 0.
StandinProcess::~StandinProcess() { stop(); }

void StandinProcess::stop() {
  end_process(pid_);
  pid_ = 0;
}

// A linear search by the name that describe() reports: with duplicate names the lowest index wins.
// Throws when no item matches.
std::string drive_item_id(const sandbox::Drive& drive, std::string_view name) {
  sandbox::ItemView view;
  for (std::uint32_t index = 0; index < drive.items.size(); ++index) {
    sandbox::describe(drive, index, view);
    if (view.name == name) return sandbox::item_id(drive, index);
  }
  throw std::runtime_error("the drive has no " + std::string(name));
}

// True when any recorded target, once percent-decoded, contains "/items/<id>/children". Decoding
// first lets an encoded id still match, and the substring test ignores any prefix or query around
// the path.
bool lists_folder(const std::vector<sandbox::RequestRecord>& requests, std::string_view folder_id) {
  const std::string listing = "/items/" + std::string(folder_id) + "/children";
  return std::any_of(requests.begin(), requests.end(),
                     [&](const sandbox::RequestRecord& request) { return contains(decoded(request.target), listing); });
}

// All faults are cleared first, so only this folder carries the gate. The server and the caller
// share the returned gate through the shared_ptr.
std::shared_ptr<sandbox::Gate> hold_listing(sandbox::StandinServer& standin, std::string_view name) {
  auto gate = std::make_shared<sandbox::Gate>();
  standin.clear_faults();
  standin.set_fault(drive_item_id(standin.drive(), name), {.gate = gate});
  return gate;
}

// Resolves the name to its drive id before waiting; throws when no listing request for that id
// arrives within test::patience.
void wait_for_listing_request(const sandbox::StandinServer& standin, std::string_view name) {
  const std::string id = drive_item_id(standin.drive(), name);
  if (!standin.wait_until([&](const auto& arrived, const auto&) { return lists_folder(arrived, id); }, test::patience))
    throw std::runtime_error("the scan did not ask for the listing of " + std::string(name));
}

// Parses a /proc/<pid>/environ snapshot of NUL-separated NAME=VALUE entries. The split is at the
// first '=', so "A=b=c" gives A → "b=c"; entries without '=' are skipped; for a repeated name
// emplace keeps the first. A missing file gives an empty map.
std::map<std::string, std::string> environment_in(const std::filesystem::path& file) {
  std::map<std::string, std::string> environment;
  std::istringstream entries(read_file(file));
  for (std::string entry; std::getline(entries, entry, '\0');)
    if (const auto equals = entry.find('='); equals != std::string::npos)
      environment.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  return environment;
}

// Each handler gets its own folder under the private root, holding the record script, its record
// file and the environment snapshot.
RecordingHandler::RecordingHandler(const std::string& name, const std::vector<std::string>& schemes) {
  const std::filesystem::path root = private_root();
  record_ = root / name / "opened.txt";
  environment_ = root / name / "environment";
  const std::filesystem::path command = root / name / "record-address";
  const auto quoted = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
  const std::filesystem::path environment_part = environment_.string() + ".part";
  // The environment is whole before the address shows: a test that has seen the address can read it.
  write_file(command, "#!/bin/sh\ncat /proc/$$/environ > " + quoted(environment_part) + " && mv " +
                          quoted(environment_part) + " " + quoted(environment_) + "\nprintf '%s\\n' \"$1\" >> " +
                          quoted(record_) + "\n");
  // Replaces the permissions with owner read, write and execute, so the desktop entry can run the
  // script.
  std::filesystem::permissions(command, std::filesystem::perms::owner_all);
  const std::string entry = "pairsweep-test-" + name + ".desktop";
  std::string types;
  // For schemes {"http", "https"} this builds "x-scheme-handler/http;x-scheme-handler/https;".
  for (const std::string& scheme : schemes) types += "x-scheme-handler/" + scheme + ";";
  write_file(environment_folder("XDG_DATA_HOME") / "applications" / entry,
             "[Desktop Entry]\nType=Application\nName=Recording " + name + "\nExec=" + command.string() +
                 " %u\nTerminal=false\nMimeType=" + types + "\n");
  // Beside the other handlers' defaults.
  const std::filesystem::path defaults = environment_folder("XDG_CONFIG_HOME") / "mimeapps.list";
  // A missing or empty list starts with the section header. New lines are appended at the end, so
  // they join whichever group the file ends with, and the other handlers' lines are kept.
  std::string list = read_file(defaults);
  if (list.empty()) list = "[Default Applications]\n";
  for (const std::string& scheme : schemes) list += "x-scheme-handler/" + scheme + "=" + entry + "\n";
  write_file(defaults, list);
}

// Each non-empty line of the record file is one opened address, in the order it was opened; with
// no record file the list is empty.
std::vector<std::string> RecordingHandler::addresses() const {
  std::vector<std::string> lines;
  std::istringstream text(read_file(record_));
  for (std::string line; std::getline(text, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// When several addresses match the prefix the last, most recent one is kept; gives nullopt if none
// matches within the limit.
std::optional<std::string> RecordingHandler::wait_for(std::string_view prefix, std::chrono::milliseconds limit) const {
  std::optional<std::string> found;
  wait_until(
      [&] {
        for (const std::string& address : addresses())
          if (address.starts_with(prefix)) found = address;
        return found.has_value();
      },
      limit);
  return found;
}

// Each open of an address renames a new snapshot over the old one, so this is the environment of
// the most recent open.
std::map<std::string, std::string> RecordingHandler::environment() const { return environment_in(environment_); }

// With both files removed, a later wait_for sees only addresses opened afterwards; start_sign_in
// relies on this before it clicks.
void RecordingHandler::forget() {
  std::filesystem::remove(record_);
  std::filesystem::remove(environment_);
}

// Two hops: the authorize address answers 302 to a second address, whose own 302 Location is
// returned. A hop that is not a 302 with a Location throws.
std::string follow_to_app_link(const std::string& authorize_address) {
  return redirect_of(redirect_of(authorize_address));
}

// The folder is wiped on construction, so a pid or status left by an earlier recorder is never
// read as this run's.
ExitRecorder::ExitRecorder() : folder_(private_root() / "program-run") {
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  const std::filesystem::path wrapper = folder_ / "run-program";
  // Not exec: the shell waits to write the status; the pid lets the test end a program left behind.
  write_file(wrapper, "#!/bin/sh\n'" + program + "' \"$@\" &\necho $! > '" + (folder_ / "pid").string() +
                          "'\nwait $!\necho $? > '" + (folder_ / "status").string() + "'\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  // binary_ names the wrapper, so the status file appears only once the program has ended: a
  // program that exits with 3 leaves "3" in it.
  binary_ = wrapper.string();
}

// atoi reads "1234\n" as 1234; text that is not a number gives 0, and then nothing is signalled.
ExitRecorder::~ExitRecorder() {
  const std::string pid = read_file(folder_ / "pid");
  if (!pid.empty() && !std::filesystem::exists(folder_ / "status")) {
    // The driver ended the wrapper before the program: end the program that this test started.
    if (const int number = std::atoi(pid.c_str()); number > 0) kill(number, SIGTERM);
  }
}

// Polls until the status file has content. The shell reports a program ended by a signal as 128
// plus the signal number, so SIGTERM reads as 143.
std::optional<int> ExitRecorder::wait_for_exit(std::chrono::milliseconds limit) const {
  const std::filesystem::path status = folder_ / "status";
  if (!wait_until([&] { return !read_file(status).empty(); }, limit)) return std::nullopt;
  return std::atoi(read_file(status).c_str());
}

// Asks the bus daemon whether app_identifier has an owner. A missing session bus or a failed call
// reads as "no instance". The reply type is checked as (b) before it is read.
bool instance_on_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const std::string name(app_identifier);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  g_object_unref(bus);
  return owned;
}

void wait_until_no_instance_on_bus() {
  // An ended program's first thread may be gone while others, on a busy
  // machine, still hold its connection to the bus for seconds.
  if (!wait_until([] { return !instance_on_bus(); }, test::patience))
    throw std::runtime_error("a program still holds the application's name on the session bus");
}

namespace {

// Waits first, so the session is not created while an earlier instance still owns the
// application's bus name.
Session start_program(const Driver& driver, const std::string& binary) {
  wait_until_no_instance_on_bus();
  return create_session(driver, binary);
}

}  // namespace

// If start_program throws, no ProgramRun exists, so delete_session never runs for a session that
// was not made.
ProgramRun::ProgramRun(const Driver& driver, const std::string& binary) : session(start_program(driver, binary)) {}

ProgramRun::~ProgramRun() { delete_session(session); }

// One script returns all three values, so they describe the same moment; the as_ conversions throw
// if the page returns other types.
PageState page_state(const Session& session) {
  const json::array state =
      execute(session, "return [location.href, document.visibilityState, document.hasFocus()]").as_array();
  return {std::string(state.at(0).as_string()), std::string(state.at(1).as_string()), state.at(2).as_bool()};
}

// Compares the exact URL in each window in turn; with no match the session stays switched to the
// last window it tried.
std::optional<std::string> switch_to_page(const Session& session, std::string_view url) {
  for (const std::string& handle : window_handles(session)) {
    switch_to_window(session, handle);
    if (page_state(session).url == url) return handle;
  }
  return std::nullopt;
}

// Ready means exactly one window, showing main_url, visible, with #root holding children; then it
// waits for animations to settle. Throws after test::patience.
void wait_for_main_page(const Session& session) {
  const bool handed_over = wait_until(
      [&] {
        if (window_handles(session).size() != 1 || !switch_to_page(session, main_url)) return false;
        return execute(session, "return document.visibilityState === 'visible' && "
                                "document.getElementById('root')?.childElementCount > 0")
            .as_bool();
      },
      test::patience);
  if (!handed_over) throw std::runtime_error("the main page did not come up");
  wait_until_still(session);
}

std::filesystem::path program_output() { return private_root() / "program-output.txt"; }

// Every line of the program's output that mentions a content-policy refusal; a missing output file
// gives none.
std::vector<std::string> policy_violations() {
  std::vector<std::string> lines;
  std::istringstream output(read_file(program_output()));
  for (std::string line; std::getline(output, line);)
    if (contains(line, "the content policy refused")) lines.push_back(line);
  return lines;
}

// The inner try makes stop_driver run even when a step throws; the outer try catches failures to
// start or stop the driver, and a stop failure replaces the step's message. Policy lines become
// the failure only when nothing else failed, one per line. An empty result means the journey
// passed.
std::string run_journey(const std::function<void(const Driver&)>& steps) {
  std::string failure;
  try {
    Driver driver = start_driver(program_output());
    try {
      steps(driver);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    stop_driver(driver);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (const std::vector<std::string> violations = policy_violations(); failure.empty() && !violations.empty())
    for (const std::string& line : violations) failure += line + "\n";
  return failure;
}

// Prefixes the step name: step "open" failing with "x" throws `step "open": x`. Exceptions not
// derived from std::exception pass through unchanged.
void step(std::string_view name, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    throw std::runtime_error("step \"" + std::string(name) + "\": " + error.what());
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool root_is_dark(const Session& session) {
  return execute(session, "return document.documentElement.classList.contains('dark')").as_bool();
}

void toggle_dark_mode(const Session& session) {
  // The label is chosen from the current state, so each call switches the mode once.
  click_button(session, root_is_dark(session) ? "Light Mode" : "Dark Mode");
  wait_until_still(session);
}

// innerText holds the rendered text and textContent also includes hidden nodes; searching both
// lets text match in either form.
std::string page_text(const Session& session) {
  return std::string(execute(session, "return document.body.innerText + '\\n' + document.body.textContent").as_string());
}

bool page_has_text(const Session& session, std::string_view text) {
  return page_text(session).find(text) != std::string::npos;
}

// Gives false on timeout instead of throwing; expect_text is the throwing form.
bool wait_for_text(const Session& session, std::string_view text, std::chrono::milliseconds limit) {
  return wait_until([&] { return page_has_text(session, text); }, limit);
}

bool wait_for_no_text(const Session& session, std::string_view text, std::chrono::milliseconds limit) {
  return wait_until([&] { return !page_has_text(session, text); }, limit);
}

// Example: text "of 112 Files" with unit "Files" finds " Files", walks back over the ASCII digits
// "112" and gives 112. An occurrence with no digit right before it is skipped and the search goes
// on; with no match the result is nullopt.
std::optional<long> figure_before(std::string_view text, std::string_view unit) {
  const std::string after = " " + std::string(unit);
  for (std::size_t at = text.find(after); at != std::string_view::npos; at = text.find(after, at + 1)) {
    // All of the number's digits: "12 Files" is not in "112 Files".
    std::size_t start = at;
    while (start > 0 && g_ascii_isdigit(text[start - 1])) --start;
    if (start < at) return std::stol(std::string(text.substr(start, at - start)));
  }
  return std::nullopt;
}

// Animations with infinite iterations are left out because their finished promise never settles;
// rejections from cancelled animations are caught so Promise.all still resolves. The two nested
// animation frames let the frames after the animations run before done is called.
void wait_until_still(const Session& session) {
  // Twice: an animation's end may start another (a dialog entering after its backdrop).
  for (int round = 0; round < 2; ++round)
    execute_async(session, R"(
        const done = arguments[arguments.length - 1];
        const ending = document.getAnimations()
            .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
            .map((animation) => animation.finished.catch(() => {}));
        Promise.all(ending).then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));)");
}

namespace {

// What a page in the middle of a change answers; a moment later it may be gone.
bool passing(const WebDriverError& error) {
  // Errors a changing page gives for a moment; act_on_element retries on these and lets every
  // other error propagate.
  return error.error == "no such element" || error.error == "stale element reference" ||
         error.error == "element click intercepted" || error.error == "element not interactable";
}

}  // namespace

// Each try looks the element up again by XPath and then calls act. A passing error, whether it
// comes from the lookup or from act, starts another try, so act may run more than once. The
// element reference is the first value of the returned object. After test::patience it throws with
// the last refusal.
void act_on_element(const Session& session, std::string_view xpath, const std::function<void(const std::string&)>& act) {
  std::string last_refusal;
  const bool done = wait_until(
      [&] {
        try {
          const json::value found = command(session, "POST", "/element", {{"using", "xpath"}, {"value", xpath}});
          act(std::string(found.as_object().begin()->value().as_string()));
          return true;
        } catch (const WebDriverError& error) {
          if (!passing(error)) throw;
          last_refusal = error.what();
          return false;
        }
      },
      test::patience);
  if (!done)
    throw std::runtime_error("no element " + std::string(xpath) + " to act on within " +
                             std::to_string(std::chrono::seconds(test::patience).count()) + " s (" + last_refusal + ")");
}

// Gives the WebDriver element reference of the first element the XPath finds once it exists.
std::string find_element(const Session& session, std::string_view xpath) {
  std::string element;
  act_on_element(session, xpath, [&](const std::string& found) { element = found; });
  return element;
}

namespace {

// As a person scrolls to an item before clicking it; the pointer can only
// reach what the viewport shows.
void scroll_into_view(const Session& session, const std::string& element) {
  // 'nearest' scrolls only as far as needed, and 'instant' leaves no scrolling animation running
  // when the pointer moves.
  execute(session, "arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest', behavior: 'instant'})",
          {json::object{{element_key, element}}});
}

}  // namespace

// The move has the element as its origin with offset (0, 0), which WebDriver takes as the
// element's centre; then the primary button goes down and up. Unlike click(), this does not retry
// by itself.
void click_element(const Session& session, const std::string& element) {
  scroll_into_view(session, element);
  const json::array steps{{{"type", "pointerMove"}, {"duration", 0}, {"origin", {{element_key, element}}}, {"x", 0}, {"y", 0}},
                          {{"type", "pointerDown"}, {"button", 0}},
                          {{"type", "pointerUp"}, {"button", 0}}};
  const json::value mouse = {{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", steps}};
  command(session, "POST", "/actions", {{"actions", json::array{mouse}}});
}

void double_click_element(const Session& session, const std::string& element) {
  // Through the X server, as a mouse's: the driver's presses are stamped when
  // the program takes each one, which on a busy machine can be further apart
  // than the double-click time; the server stamps these a moment apart.
  scroll_into_view(session, element);
  // The centre is in viewport CSS pixels, rounded to whole pixels.
  const json::array centre = execute(session, R"(
      const box = arguments[0].getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];)",
                                     {json::object{{element_key, element}}})
                                 .as_array();
  // Screen position is the window's origin plus the centre: a window at (100, 50) with a centre at
  // (40, 20) gives (140, 70). This lands on the element only when the page's top-left is the
  // window's top-left at one device pixel per CSS pixel.
  const json::object window = command(session, "GET", "/window/rect").as_object();
  const int x = static_cast<int>(window.at("x").to_number<double>() + centre.at(0).to_number<double>());
  const int y = static_cast<int>(window.at("y").to_number<double>() + centre.at(1).to_number<double>());
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) throw std::runtime_error("cannot reach the X server for a double-click");
  // Screen -1 means the current screen; CurrentTime sends each event with no delay.
  XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
  for (int press = 0; press < 2; ++press) {
    XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  }
  // Flushes the events to the server before the display closes at scope exit.
  XSync(display.get(), False);
}

void click(const Session& session, std::string_view xpath) {
  act_on_element(session, xpath, [&](const std::string& element) { click_element(session, element); });
}

// Asks for the window size, then waits until the page's innerWidth and innerHeight equal the
// request; throws after test::patience.
void set_window_size(const Session& session, int width, int height) {
  command(session, "POST", "/window/rect", {{"width", width}, {"height", height}});
  const bool laid_out = wait_until(
      [&] {
        return execute(session, "return innerWidth === arguments[0] && innerHeight === arguments[1]", {width, height}).as_bool();
      },
      test::patience);
  if (!laid_out) throw std::runtime_error("the window did not take the size " + std::to_string(width) + "x" + std::to_string(height));
  wait_until_still(session);
}

namespace {

// The driver's own click on the first element that `xpath` finds, once it is there.
void driver_click(const Session& session, std::string_view xpath) {
  // Uses WebDriver's element-click endpoint, which scrolls the element into view and checks
  // whether it is covered; an intercepted click is retried by act_on_element.
  act_on_element(session, xpath, [&](const std::string& element) { command(session, "POST", "/element/" + element + "/click"); });
}

}  // namespace

void click_button(const Session& session, std::string_view name) {
  const std::string literal = xpath_literal(name);
  // Matches a button by its whitespace-normalised text, its aria-label or its title, so "Dark
  // Mode" finds a button showing that text or an icon button with that label.
  driver_click(session, "//button[normalize-space(.)=" + literal + " or @aria-label=" + literal + " or @title=" + literal + "]");
}

void expect_text(const Session& session, std::string_view text, std::chrono::milliseconds limit) {
  if (!wait_for_text(session, text, limit)) throw std::runtime_error("the page did not show \"" + std::string(text) + "\"");
}

// Expects the page to start in light mode, because the first pair is named -light; after its two
// toggles the page is back in the mode it began in.
void screenshots_of(const Session& session, const std::string& name) {
  wait_until_still(session);
  // The first picture after a mode switch may still show some controls in the
  // old colours, so each is taken twice and the second kept.
  for (const char* mode : {"-light.png", "-dark.png"}) {
    take_screenshot(session, name + mode);
    take_screenshot(session, name + mode);
    toggle_dark_mode(session);
  }
}

void wait_for_picker(const Session& session) {
  if (!wait_for_text(session, "Select Target Directories", test::patience))
    throw std::runtime_error("the folder picker did not load");
}

namespace {

std::string item_xpath(std::string_view name) {
  // A checkbox-role element that contains a span whose normalised text equals the name.
  return "//*[@role='checkbox'][.//span[normalize-space(.)=" + xpath_literal(name) + "]]";
}

}  // namespace

std::string find_item(const Session& session, std::string_view name) { return find_element(session, item_xpath(name)); }

void click_item(const Session& session, std::string_view name) { click(session, item_xpath(name)); }

void open_folder(const Session& session, std::string_view name) {
  // Opens the folder with a double-click sent through the X server, retried while the item is
  // still changing.
  act_on_element(session, item_xpath(name), [&](const std::string& element) { double_click_element(session, element); });
}

std::string item_id(const Session& session, std::string_view name) {
  const json::object element{{element_key, find_item(session, name)}};
  // Reads the element's data-item-id attribute; when the attribute is missing the result is not a
  // string and as_string throws.
  return std::string(execute(session, "return arguments[0].dataset.itemId", {element}).as_string());
}

// Order matters: the mode dialog must show before its button is clicked, and the mode is matched
// by its span's normalised text.
void start_scan(const Session& session, std::string_view mode) {
  click_button(session, "Start Scan");
  expect_text(session, "Select Scan Mode");
  driver_click(session, "//button[.//span[normalize-space(.)=" + xpath_literal(mode) + "]]");
}

void scan_everything(const Session& session, std::string_view mode) {
  wait_for_picker(session);
  click_button(session, "Select All");
  start_scan(session, mode);
}

// One JSON object per non-empty line; a line that does not parse, or that is not an object,
// throws. A missing file gives an empty list.
std::vector<json::object> request_log(const std::filesystem::path& path) {
  std::vector<json::object> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) lines.push_back(json::parse(line).as_object());
  return lines;
}

// Percent-decodes a request target, so "%2Fitems" gives "/items".
std::string decoded(std::string_view target) {
  const boost::urls::decode_view view(target);
  return std::string(view.begin(), view.end());
}

// Gives {ok: value} or {err: message}, with an undefined value turned into null; a rejection on
// the page does not throw here, so the caller must check which key is present.
json::value invoke_from_page(const Session& session, std::string_view name, json::object arguments) {
  return execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      window.__PAIRSWEEP__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: value ?? null }), (error) => done({ err: String(error) }));)",
                       {json::string(name), std::move(arguments)});
}

// A width of 0 keeps the whole picture; otherwise the crop starts at the top-left corner. A failed
// decode or a crop larger than the picture saves nothing and gives the default Picture. colours
// counts distinct RGB values with alpha ignored, so a pixel (255, 128, 0) counts as 0xFF8000. The
// extra ref on `whole` lets `pixels` be released the same way in both cases, while the loader
// keeps ownership of `whole`.
Picture take_screenshot(const Session& session, const std::string& name, Area area) {
  const std::string png = screenshot(session);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* whole = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Picture picture;
  if (whole && (area.width == 0 || (area.width <= gdk_pixbuf_get_width(whole) &&
                                     area.height <= gdk_pixbuf_get_height(whole)))) {
    GdkPixbuf* pixels = area.width ? gdk_pixbuf_new_subpixbuf(whole, 0, 0, area.width, area.height)
                                   : GDK_PIXBUF(g_object_ref(whole));
    std::filesystem::create_directories(screenshots);
    gdk_pixbuf_save(pixels, (screenshots / name).c_str(), "png", nullptr, nullptr);
    picture.width = gdk_pixbuf_get_width(pixels);
    picture.height = gdk_pixbuf_get_height(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixels);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const guchar* pixel = bytes + y * stride + x * channels;
        colours.insert(std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2]);
      }
    picture.colours = colours.size();
    g_object_unref(pixels);
  }
  g_object_unref(loader);
  return picture;
}

// forget() runs first so only an address opened after this click counts; the address must begin
// with the loopback settings-port address.
std::string start_sign_in(const Session& session, RecordingBrowser& browser, std::string_view button) {
  browser.forget();
  click_button(session, button);
  const std::optional<std::string> authorize = browser.wait_for("http://127.0.0.1:" + std::to_string(settings_port) + "/");
  if (!authorize) throw std::runtime_error("the browser was not asked to open the authorize address");
  return *authorize;
}

test::Finished complete_sign_in(const std::string& authorize_address) {
  // Runs the program again with the app link as its argument and gives back how that run finished.
  return test::run_program({program, follow_to_app_link(authorize_address)});
}

test::Finished sign_in(const Session& session, RecordingBrowser& browser, std::string_view button) {
  return complete_sign_in(start_sign_in(session, browser, button));
}

// Waits for the main page, signs in with the "Sign In Personal" button, then waits for the
// signed-in account's address to show.
void reach_home_signed_in(const Session& session, RecordingBrowser& browser) {
  wait_for_main_page(session);
  sign_in(session, browser, "Sign In Personal");
  expect_text(session, "ada.lindqvist@example.com");
}

}  // namespace pairsweep::e2e
