// pairsweep-standin: the Graph stand-in as a process, for demo runs and benchmarks.
#include <charconv>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

#include "standin_server.hpp"

namespace {

using namespace pairsweep::sandbox;

constexpr std::string_view usage =
    "usage: pairsweep-standin [--port N] (--drive FILE | --generate seed=1,files=1000,folders=50,depth=4,dup=0.2)\n"
    "                         [--latency-ms N] [--threads N] [--token T] [--log FILE]\n"
    "                         [--throttle every=N[,status=429|503][,retry-after=TEXT]]\n"
    "                         [--refuse-removals 403|404]\n";

struct Arguments {
  StandinOptions options;
  std::optional<std::string> drive_file;
  std::optional<std::string> generate;
  std::optional<std::string> log_file;
  std::optional<FaultKind> removal_refusal;
};

unsigned long parse_unsigned(std::string_view flag, std::string_view text, unsigned long max) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > max) {
    throw std::invalid_argument("bad value for " + std::string(flag));
  }
  return value;
}

// "every=5,status=503,retry-after=2": every fifth new Graph request is throttled once.
Throttle parse_throttle(std::string_view text) {
  Throttle throttle;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto pair = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) throw std::invalid_argument("bad --throttle part " + std::string(pair));
    const auto key = pair.substr(0, equals);
    const auto value = pair.substr(equals + 1);
    if (key == "every") {
      throttle.every = static_cast<std::uint32_t>(parse_unsigned("--throttle every", value, 1'000'000));
    } else if (key == "status") {
      throttle.status = static_cast<unsigned>(parse_unsigned("--throttle status", value, 999));
      if (throttle.status != 429 && throttle.status != 503) throw std::invalid_argument("--throttle status: 429 or 503");
    } else if (key == "retry-after") {
      throttle.retry_after = std::string(value);
    } else {
      throw std::invalid_argument("unknown --throttle key " + std::string(key));
    }
  }
  if (throttle.every == 0) throw std::invalid_argument("--throttle needs every=N with N > 0");
  return throttle;
}

// "403" or "404": what every DELETE answers, as Graph does for a shared item or one gone meanwhile.
FaultKind parse_refusal(std::string_view text) {
  if (text == "403") return FaultKind::forbidden;
  if (text == "404") return FaultKind::not_found;
  throw std::invalid_argument("--refuse-removals: 403 or 404");
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value for " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--port") {
      arguments.options.port = static_cast<std::uint16_t>(parse_unsigned(flag, value, 65535));
    } else if (flag == "--drive") {
      arguments.drive_file = value;
    } else if (flag == "--generate") {
      arguments.generate = value;
    } else if (flag == "--latency-ms") {
      arguments.options.latency = std::chrono::milliseconds(parse_unsigned(flag, value, 3'600'000));
    } else if (flag == "--threads") {
      arguments.options.threads = static_cast<unsigned>(parse_unsigned(flag, value, 1024));
    } else if (flag == "--token") {
      arguments.options.token = value;
    } else if (flag == "--throttle") {
      arguments.options.throttle = parse_throttle(value);
    } else if (flag == "--refuse-removals") {
      arguments.removal_refusal = parse_refusal(value);
    } else if (flag == "--log") {
      arguments.log_file = value;
    } else {
      throw std::invalid_argument("unknown flag " + std::string(flag));
    }
  }
  if (arguments.drive_file.has_value() == arguments.generate.has_value()) {
    throw std::invalid_argument("give exactly one of --drive and --generate");
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto arguments = parse_arguments(argc, argv);
    auto drive = arguments.drive_file ? load_fixture_file(*arguments.drive_file)
                                      : generate_drive(parse_generator_params(*arguments.generate));
    // Blocked before the server's threads start, so they inherit the mask and
    // only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    StandinServer server(std::move(drive), arguments.options);
    if (arguments.removal_refusal) {
      for (std::uint32_t index = 1; index < server.drive().items.size(); ++index)
        server.set_removal_fault(item_id(server.drive(), index), Fault{.kind = *arguments.removal_refusal});
    }
    std::cout << "listening " << server.base_url() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();

    if (arguments.log_file) {
      std::ofstream log(*arguments.log_file);
      for (const auto& record : server.requests()) log << to_json_line(record, server.started_at()) << '\n';
      if (!log) throw std::runtime_error("cannot write " + *arguments.log_file);
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "pairsweep-standin: " << error.what() << '\n' << usage;
    return 2;
  }
}
