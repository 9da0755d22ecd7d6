// Timing whole program runs: spawn with output discarded, wait, and report
// the largest peak resident memory of the runs.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

// Removes a benchmark's folder when the program ends. Made as a static inside
// the fixture's own making, with its own copy of the path: a handler given to
// atexit there would run after the fixture is gone.
struct RemoveAtExit {
  std::filesystem::path dir;
  ~RemoveAtExit() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Milliseconds since `t` on the steady clock.
inline double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// vipsthumbnail at 480 px over the files, split into `processes` runs at
// once, writing into a scratch folder; milliseconds, or -1 when it failed.
inline double vips_thumbnails_ms(const std::vector<std::string>& files, size_t processes) {
  namespace fs = std::filesystem;
  const fs::path out = fs::temp_directory_path() / ("quenlory-vips-" + std::to_string(getpid()));
  fs::create_directories(out);
  std::string cmd;
  const size_t share = (files.size() + processes - 1) / processes;
  for (size_t first = 0; first < files.size(); first += share) {
    cmd += "(vipsthumbnail --size 480 -o '" + out.string() + "/%s.jpg'";
    for (size_t i = first; i < std::min(files.size(), first + share); ++i)
      cmd += " '" + files[i] + "'";
    cmd += ") & ";
  }
  cmd += "wait";
  const auto t = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  fs::remove_all(out);
  return rc == 0 ? ms : -1;
}

// Starts the command with its output discarded; -1 when it cannot start.
inline pid_t spawn_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs the command and returns its exit status; `peak_kib` gets its maxrss.
// A child spawned from this process starts with this process's peak as its
// own, so the command runs under GNU time, whose small process makes the
// figure the command's alone.
inline int run(const std::vector<std::string>& args, long& peak_kib) {
  namespace fs = std::filesystem;
  const fs::path report =
      fs::temp_directory_path() / ("quenlory-peak-" + std::to_string(getpid()) + ".txt");
  const bool timed = ::access("/usr/bin/time", X_OK) == 0;
  std::vector<std::string> line = args;
  if (timed) line.insert(line.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
  const pid_t pid = spawn_quiet(line);
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) return -1;
  peak_kib = usage.ru_maxrss;
  if (timed) {
    std::ifstream in(report);
    long kib = 0;
    if (in >> kib) peak_kib = kib;
    in.close();
    fs::remove(report);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times the command once per iteration; `before` runs untimed ahead of each.
template <typename Before>
void measure(benchmark::State& state, const std::vector<std::string>& args, Before before) {
  long peak = 0, worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before();
    state.ResumeTiming();
    if (run(args, peak) != 0) {
      state.SkipWithError("the command failed");
      return;
    }
    worst = std::max(worst, peak);
  }
  state.counters["peak_MiB"] = static_cast<double>(worst) / 1024.0;
}

inline void measure(benchmark::State& state, const std::vector<std::string>& args) {
  measure(state, args, [] {});
}

// A shell command with its output discarded; its exit status.
inline int system_quiet(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// A field of /proc/self/status in KiB ("VmHWM:"), and the reset of the peak.
inline long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench_process
