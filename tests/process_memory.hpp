#pragma once

// What the program and its WebKit processes hold, as the memory benchmarks and
// tests read it from /proc: PSS, RSS, private dirty memory and the highest RSS
// so far of each process.

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pairsweep::test {

struct ProcessMemory {
  double pss_mb = 0;
  double rss_mb = 0;
  double dirty_mb = 0;  // Private_Dirty: what the process wrote itself
  double peak_rss_mb = 0;  // VmHWM: the most RSS it ever had, however briefly

  ProcessMemory& operator+=(const ProcessMemory& other) {
    pss_mb += other.pss_mb;
    rss_mb += other.rss_mb;
    dirty_mb += other.dirty_mb;
    peak_rss_mb += other.peak_rss_mb;
    return *this;
  }
};

// Nothing when the process is gone.
inline std::optional<ProcessMemory> process_memory(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  if (!rollup) return std::nullopt;
  ProcessMemory memory;
  // After the line of the address range, "Name:   123 kB" lines.
  for (std::string line; std::getline(rollup, line);) {
    std::istringstream fields(line);
    std::string name;
    double kb = 0;
    if (!(fields >> name >> kb)) continue;
    if (name == "Pss:") memory.pss_mb = kb / 1024;
    if (name == "Rss:") memory.rss_mb = kb / 1024;
    if (name == "Private_Dirty:") memory.dirty_mb = kb / 1024;
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    double kb = 0;
    if (fields >> name >> kb && name == "VmHWM:") memory.peak_rss_mb = kb / 1024;
  }
  return memory;
}

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // the kernel keeps 15 characters: "WebKitWebProces", "WebKitNetworkPr"
};

inline std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> entries;
  DIR* proc = opendir("/proc");
  if (!proc) return entries;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessEntry process{.pid = pid, .name = line.substr(open + 1, close - open - 1)};
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    rest >> state >> process.parent;
    entries.push_back(std::move(process));
  }
  closedir(proc);
  return entries;
}

// Every process below `root`, in the order found.
inline std::vector<ProcessEntry> descendants(const std::vector<ProcessEntry>& processes, pid_t root) {
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& process : processes) children.emplace(process.parent, &process);
  std::vector<ProcessEntry> found;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (auto [child, end] = children.equal_range(parent); child != end; ++child) {
      found.push_back(*child->second);
      pending.push_back(child->second->pid);
    }
  }
  return found;
}

struct ProgramMemory {
  ProcessMemory program;
  ProcessMemory web;
  ProcessMemory network;

  ProcessMemory sum() const {
    ProcessMemory all = program;
    all += web;
    all += network;
    return all;
  }
};

// The program's own memory and that of its web and network processes.
inline ProgramMemory program_memory(pid_t program, const std::vector<ProcessEntry>& processes = all_processes()) {
  ProgramMemory memory{.program = process_memory(program).value_or(ProcessMemory{})};
  for (const ProcessEntry& helper : descendants(processes, program)) {
    const ProcessMemory held = process_memory(helper.pid).value_or(ProcessMemory{});
    if (helper.name.starts_with("WebKitWebProces")) memory.web += held;
    if (helper.name.starts_with("WebKitNetworkPr")) memory.network += held;
  }
  return memory;
}

// The memory of the process below `root` (e.g. a WebDriver's) that runs the
// executable `program`, and of its web and network processes; nothing when
// none runs it.
inline std::optional<ProgramMemory> program_memory_below(pid_t root, const std::string& program) {
  const std::vector<ProcessEntry> processes = all_processes();
  std::error_code error;
  const std::filesystem::path image = std::filesystem::canonical(program, error);
  for (const ProcessEntry& process : descendants(processes, root))
    if (std::filesystem::read_symlink("/proc/" + std::to_string(process.pid) + "/exe", error) == image)
      return program_memory(process.pid, processes);
  return std::nullopt;
}

}  // namespace pairsweep::test
