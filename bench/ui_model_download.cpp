// A 200 MB model file from a loopback server through fetch_file, beside
// `curl -s -o` from the same server followed by `sha256sum`; fetch_file also
// reports the growth of the process's peak resident memory. See README.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// The loopback server of the tests, found in the source tree.
static const std::string kSourceDir = QUENLORY_BENCH_SOURCE_DIR;
// Must stand before the includes below to be visible in them. It expands to a std::string object,
// so it joins with + and not by literal concatenation.
#define QUENLORY_SOURCE_DIR kSourceDir
#include "../quenlory-ui/tests/loopback_server.h"
#include "../test-support/shell_helpers.h"
#include "ui/dialogs/models/model_fetch.h"

namespace fs = std::filesystem;
using namespace quenlory;

namespace {

// Bytes, in decimal megabytes. The same constant sets the length of the generated file and the
// size given to fetch_file, so the two can't drift apart.
constexpr uint64_t kSize = 200000000;

struct Fixture {
  fs::path dir;
  std::string digest;
  std::unique_ptr<testing_server::Server> server;
  bool ok = false;
};

// Built on the first call and shared by both benchmarks, so the file is generated and hashed once.
// A failed step leaves `ok` false, which the callers check before they use the server.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    f.dir = fs::temp_directory_path() / ("bench-download-" + std::to_string(::getpid()));
    fs::create_directories(f.dir / "root");
    fs::create_directories(f.dir / "models");
    const std::string big = (f.dir / "root" / "big.bin").string();
    if (std::system(("head -c " + std::to_string(kSize) + " /dev/urandom > '" + big + "'").c_str()))
      return f;
    // sha256sum prints 64 hex digits and then the file name; the cut keeps the digits. Shorter
    // output fails the length check below.
    f.digest = test_shell::run("sha256sum '" + big + "'").substr(0, 64);
    f.server = std::make_unique<testing_server::Server>(f.dir / "root", f.dir / "log.jsonl");
    f.ok = f.server->port() > 0 && f.digest.size() == 64;
    std::atexit([] {
      fixture().server.reset();
      fs::remove_all(fixture().dir);
    });
    return f;
  }();
  return f;
}

// Peak resident set in KiB since the last reset.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The line reads like "VmHWM:   51200 kB": atol starts after the six-character label, skips the
  // blanks and stops at the unit, giving 51200.
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// On Linux, writing 5 lowers VmHWM to the current resident size. The temporary stream is flushed
// and closed at the end of the statement, so the next peak_kib() sees the reset.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_FetchFile(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("no fixture");
    return;
  }
  const ModelFile file{"big.onnx", "", "", f.digest, "", kSize};
  const std::string url = f.server->base() + "/range/big.bin";
  model_fetch::HttpClient client;
  std::atomic<bool> cancel{false};
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, later iterations would start with the finished file already in place.
    fs::remove(f.dir / "models" / "big.onnx");
    reset_peak();
    // Read after the reset, so it is the resident size at the start. A later peak of 61440 KiB
    // over 51200 gives 10240, reported as 10 MiB; the largest of the iterations is kept.
    const long before = peak_kib();
    state.ResumeTiming();
    auto r = model_fetch::fetch_file(client, f.dir / "models", file, url, cancel, [](uint64_t) {});
    if (!r) state.SkipWithError(r.error().c_str());
    growth = std::max(growth, peak_kib() - before);
  }
  state.counters["peak_growth_MiB"] = double(growth) / 1024.0;
}
BENCHMARK(BM_FetchFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlThenSha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok || std::system("command -v curl >/dev/null 2>&1") != 0) {
    state.SkipWithError("no fixture or no curl");
    return;
  }
  const std::string out = (f.dir / "curl.bin").string();
  // The && starts hashing only after the whole download has ended, and a failing curl makes the
  // command fail.
  const std::string cmd = "curl -s -o '" + out + "' '" + f.server->base() +
                          "/range/big.bin' && sha256sum '" + out + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  fs::remove(out);
}
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
