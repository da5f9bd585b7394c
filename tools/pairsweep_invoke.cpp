// Runs one command by name, headless: events and the answer as JSON lines.
//   pairsweep-invoke --settings FILE COMMAND 'ARGS-JSON'

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include "shell/commands.hpp"

namespace {

using namespace pairsweep;

constexpr int exit_usage = 2;

int usage(std::string_view problem) {
  std::cerr << "pairsweep-invoke: " << problem << "\n"
            << "usage: pairsweep-invoke --settings FILE COMMAND 'ARGS-JSON'\n";
  return exit_usage;
}

void print_text(const std::string& line) {
  static std::mutex output;
  const std::lock_guard lock(output);
  std::cout << line << '\n' << std::flush;
}

void print_line(const boost::json::object& line) { print_text(boost::json::serialize(line)); }

CommandOutcome run(const Command& command, const CommandContext& context, const boost::json::object& arguments) {
  if (command.sync) return command.sync(context, arguments);
  boost::asio::thread_pool runtime(std::max(2u, std::thread::hardware_concurrency()));
  auto answer = boost::asio::co_spawn(runtime, command.async(context, arguments), boost::asio::use_future);
  CommandOutcome outcome = answer.get();
  runtime.join();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "--settings") return usage("wrong arguments");

  std::ifstream settings_file(argv[2], std::ios::binary);
  if (!settings_file) return usage(std::string("cannot read settings file ") + argv[2]);
  std::stringstream settings_text;
  settings_text << settings_file.rdbuf();
  Result<ServiceSettings> settings = read_service_settings(settings_text.str());
  if (!settings) return usage(settings.error().message);

  boost::system::error_code ec;
  boost::json::value arguments = boost::json::parse(argv[4], ec);
  if (ec || !arguments.is_object()) return usage("ARGS-JSON must be a JSON object");

  const std::string_view name = argv[3];
  const Command* command = find_command(name);
  CommandOutcome outcome = Error{command_not_found_message(name)};
  if (command) {
    ScanState scan_state;
    AuthState auth_state;
    const CommandContext context{*settings,
                                 [](std::string_view event, boost::json::value payload) {
                                   print_line({{"event", event}, {"payload", std::move(payload)}});
                                 },
                                 scan_state, auth_state};
    outcome = run(*command, context, arguments.get_object());
  }
  if (!outcome) {
    print_line({{"err", outcome.error().message}});
    return 1;
  }
  print_text("{\"ok\":" + answer_json(std::move(*outcome)) + "}");
  return 0;
}
