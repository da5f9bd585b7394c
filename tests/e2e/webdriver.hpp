#pragma once

// Just enough of a WebDriver client, over plain HTTP, to drive the real
// application through WebKitWebDriver. Failures throw, naming the command
// and the driver's message, so a test shows what went wrong.

#include <glib.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace pairsweep::e2e {

// A WebKitWebDriver process listening on loopback.
struct Driver {
  GPid pid = 0;
  std::string address;  // "http://127.0.0.1:PORT"
};

// The driver's output, and so that of the program it starts, is appended to
// `output`; empty: it goes where the test's own output goes.
Driver start_driver(const std::string& output = {});
void stop_driver(Driver& driver);

struct Session {
  std::string address;  // the driver's address + "/session/ID"
};

// Starts `program --automation` under the driver.
Session create_session(const Driver& driver, const std::string& program);
// A session of the program already running whose remote inspector listens
// at `inspector` ("127.0.0.1:PORT", the WEBKIT_INSPECTOR_SERVER that the
// driver gave it): a page process that ends takes its session with it.
Session attach_session(const Driver& driver, const std::string& inspector);
void delete_session(const Session& session);

// A command that the driver answered with an error: `error` is WebDriver's
// code for it ("no such element", "stale element reference", ...).
struct WebDriverError : std::runtime_error {
  WebDriverError(const std::string& message, std::string code) : std::runtime_error(message), error(std::move(code)) {}
  std::string error;
};

// One command; its "value". `method` is "GET", "POST" or "DELETE".
boost::json::value command(const Session& session, std::string_view method, std::string_view path,
                           const boost::json::value& body = nullptr);

// Runs a function body in the current window's page; `execute_async` bodies
// call `arguments[arguments.length - 1]` with their result.
boost::json::value execute(const Session& session, std::string_view body, boost::json::array arguments = {});
boost::json::value execute_async(const Session& session, std::string_view body, boost::json::array arguments = {});

std::vector<std::string> window_handles(const Session& session);
void switch_to_window(const Session& session, std::string_view handle);
// The current window's picture, as PNG bytes.
std::string screenshot(const Session& session);

}  // namespace pairsweep::e2e
