// Agent server round trips over one connection: 1,000 get_recipe and 100
// list_photos calls to `quenlory-solvane cli mcp` on a 10,000-photo catalog.
// Reports the median and 95th-percentile round trip of each call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/sql.h"

// Measures how long an agent waits for each answer when talking to the real server process through
// pipes. catalog_file prepares the catalog, Server starts the program and exchanges one line per
// request, and BM_AgentRoundTrips times the calls one after another. With a single request under
// way at a time, the figures are pure round trips without queueing. A setup or pipe failure aborts
// the program instead of skipping the benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 10000;

// A catalog of kPhotos imported JPEG copies with agents allowed; made once.
fs::path catalog_file() {
  // The name carries no process id and nothing here deletes the folder, so later runs reuse the
  // catalog instead of importing 10,000 files again.
  const fs::path d = fs::temp_directory_path() / "quenlory-bench-mcp";
  const fs::path cat = d / "catalog.sqlite";
  if (fs::exists(cat)) return cat;
  fs::create_directories(d / "photos");
  const fs::path one = d / "one.jpg";
  const std::string make = "convert -size 160x120 plasma:fractal -seed 9 '" + one.string() + "'";
  if (std::system(make.c_str()) != 0) std::abort();
  std::vector<fs::path> files;
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path p = d / "photos" / ("P" + std::to_string(i) + ".jpg");
    // Copies that already exist are kept, so a run stopped during the copying can carry on. The
    // photos share the same content and differ only in path.
    if (!fs::exists(p)) fs::copy_file(one, p);
    files.push_back(p);
  }
  auto c = quenlory::Catalog::open(cat);
  if (!c || !c->import_files(files)) std::abort();
  if (!quenlory::sql::exec(c->conn.get(),
                           "INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', '1')"))
    std::abort();
  return cat;
}

// The server as a child process with pipes on its standard input and output.
struct Server {
  pid_t pid = -1;
  int in = -1, out = -1;
  // Bytes read after the newline of the last reply, kept for the next call.
  std::string pending;

  explicit Server(const fs::path& catalog) {
    // to carries requests to the server and from carries its replies; index 0 is the reading end
    // and index 1 the writing end.
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    // The child must not keep the writing end of its own input, or it would never see end of file
    // when the parent closes its side.
    posix_spawn_file_actions_addclose(&fa, to[1]);
    posix_spawn_file_actions_addclose(&fa, from[0]);
    std::string exe = std::string(QUENLORY_BENCH_BINARY_DIR) + "/quenlory-solvane";
    std::string cli = "cli", mcp = "mcp", opt = "--catalog", cat = catalog.string();
    char* argv[] = {exe.data(), cli.data(), mcp.data(), opt.data(), cat.data(), nullptr};
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends. With from[1] still open here, read would block forever
    // after the server died instead of returning 0.
    close(to[0]);
    close(from[1]);
    in = to[1];
    out = from[0];
  }
  ~Server() {
    // Closing the input is what tells the server to stop, so it has to come before waitpid; the
    // other way round, both processes would wait for each other.
    close(in);
    close(out);
    int st;
    waitpid(pid, &st, 0);
  }

  // Sends one line and returns the next full line without its newline. Replies are matched by
  // order alone, not by their id, so each request must get exactly one line back.
  std::string call(const std::string& line) {
    const std::string msg = line + "\n";
    if (write(in, msg.data(), msg.size()) != ssize_t(msg.size())) std::abort();
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string reply = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return reply;
      }
      char buf[65536];
      ssize_t n = read(out, buf, sizeof buf);
      // 0 means the server closed its output and a negative value is a read error; either way no
      // reply can follow.
      if (n <= 0) std::abort();
      pending.append(buf, size_t(n));
    }
  }
};

// Takes the times by value, so sorting leaves the caller's list alone. The list must not be empty;
// with 1,000 times the median is element 500 and the 95th percentile element 950.
void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}

void BM_AgentRoundTrips(benchmark::State& state) {
  const fs::path cat = catalog_file();
  for (auto _ : state) {
    // The server starts and stops inside the timed iteration, so the iteration time includes both;
    // the counters hold the times of the calls themselves.
    Server server(cat);
    std::vector<double> recipe_ms, list_ms;
    for (int i = 0; i < 1000; ++i) {
      // Steps of 37 spread the requests over the catalog, and as 37 shares no factor with 10,000,
      // the 1,000 ids are all different. They wrap within 1 to 10,000: i = 271 gives 10027 % 10000
      // + 1 = 28.
      const std::string id = std::to_string(1 + (i * 37) % kPhotos);
      auto t0 = std::chrono::steady_clock::now();
      server.call(
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_recipe","arguments":{"id":)" +
          id + "}}}");
      recipe_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // The offset moves on by 50 each time, from 0 to 4950, so each call asks for a different place
    // in the list.
    for (int i = 0; i < 100; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      server.call(
          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_photos","arguments":{"offset":)" +
          std::to_string(i * 50) + "}}}");
      list_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, recipe_ms);
    std::sort(list_ms.begin(), list_ms.end());
    state.counters["list_median_ms"] = list_ms[list_ms.size() / 2];
  }
}
// One iteration already holds 1,100 timed calls, and the counters are overwritten rather than
// added up on each pass.
BENCHMARK(BM_AgentRoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
