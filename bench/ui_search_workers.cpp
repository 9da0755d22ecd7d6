// The window's search workers on large inputs: the duplicate search over
// 10,000 distinct 640 x 427 ImageMagick JPEGs (made once in parallel and kept
// under the build folder) against vipsthumbnail -s 64 in four processes, and
// again once every hash is stored; a repeated description search over 10,000
// stored 512-float embeddings with a tiny 512-output text model; four 6000 x
// 4000 JPEGs entering the compare screen until every preview is in, against
// four parallel vipsthumbnail -s 2560 runs.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "process_bench.h"
#include "ui/app/app.h"
#include "ui/app/semantic.h"
#include "ui/screens/compare/cull.h"
#include "ui/screens/duplicates/dup_state.h"

namespace {

using namespace quenlory;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench_process::ms_since;

// Lies in the build folder and is not deleted here, so pictures, catalogs and models are reused by
// later runs.
fs::path data_root() { return fs::path(QUENLORY_BENCH_BINARY_DIR) / "bench-data" / "search"; }

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Runs every command at once and waits for all; false when one fails.
bool run_parallel(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> pids;
  bool ok = true;
  for (const auto& args : commands) {
    const pid_t pid = bench_process::spawn_quiet(args);
    // A command that cannot start marks the run as failed, but the others still go ahead and are
    // waited for.
    if (pid < 0)
      ok = false;
    else
      pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    // The old result stands last in the condition so that waitpid runs for every child, even after
    // an earlier failure. A child killed by a signal counts as failed too.
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// vipsthumbnail -s `size` over the files split across `parts` processes.
double vips_ms(const std::vector<fs::path>& files, int size, size_t parts) {
  const fs::path out = fs::temp_directory_path() / ("quenlory-vips-" + std::to_string(getpid()));
  fs::create_directories(out);
  std::vector<std::vector<std::string>> commands(parts);
  for (size_t k = 0; k < parts; ++k)
    commands[k] = {"vipsthumbnail", "-s", std::to_string(size), "-o", (out / "%s.jpg").string()};
  // Gives each process one contiguous block: with 10,000 files and four parts, index 2499 goes to
  // part 0 and 2500 to part 1. With no files the loop is skipped, so nothing is divided by zero.
  for (size_t i = 0; i < files.size(); ++i)
    commands[i * parts / files.size()].push_back(files[i].string());
  const auto t = Clock::now();
  const bool ok = run_parallel(commands);
  const double ms = ms_since(t);
  fs::remove_all(out);
  // A failure gives -1, which callers exclude by testing for a positive time before they form a
  // ratio.
  return ok ? ms : -1;
}

// 10,000 distinct pictures: each its own gradient with a disc at its own place.
std::vector<fs::path> small_pictures() {
  const fs::path dir = data_root() / "pictures";
  fs::create_directories(dir);
  std::vector<fs::path> files;
  const fs::path list = data_root() / "make.txt";
  std::ofstream make(list);
  // The seed is fixed and the numbers are drawn even for files that exist, so completing a
  // half-made folder continues the same sequence.
  std::mt19937 rng(7);
  for (int i = 0; i < 10000; ++i) {
    const fs::path f = dir / ("S" + std::to_string(i) + ".jpg");
    files.push_back(f);
    const unsigned a = rng() & 0xFFFFFF, b = rng() & 0xFFFFFF, x = rng() % 640, y = rng() % 427;
    char line[512];
    // The circle's second point has the same y, so its radius is the x distance, 40 to 119 pixels.
    // The inner double quotes make xargs pass the drawing command as one argument.
    std::snprintf(line, sizeof line,
                  "-size 640x427 gradient:#%06X-#%06X -fill #%06X -draw \"circle %u,%u %u,%u\" "
                  "-quality 85 %s\n",
                  a, b, rng() & 0xFFFFFF, x, y, x + 40 + (rng() % 80), y, f.c_str());
    if (!fs::exists(f)) make << line;
  }
  // Closing writes out the buffered lines before the size is checked and xargs reads the list.
  make.close();
  // An empty list means every picture already exists. It is skipped because GNU xargs would still
  // run convert once, without arguments, and report a failure.
  if (fs::file_size(list) > 0 &&
      !sh("xargs -P 8 -L 1 convert < '" + list.string() + "' > /dev/null 2>&1"))
    return {};
  return files;
}

// An existing database is returned as it is, without comparing it to the files. After a change to
// the picture set, the old database has to be deleted. An empty path means failure.
fs::path catalog_of(const std::vector<fs::path>& files, const std::string& name) {
  const fs::path db = data_root() / name;
  if (fs::exists(db)) return db;
  auto cat = Catalog::open(db);
  if (!cat || !cat->import_files(files)) return {};
  return db;
}

void BM_DuplicateSearch(benchmark::State& state) {
  const std::vector<fs::path> files = small_pictures();
  const fs::path db = files.empty() ? fs::path() : catalog_of(files, "dup.db");
  if (db.empty()) {
    state.SkipWithError("could not make the pictures");
    return;
  }
  // The search runs on this thread, so its time is complete when the call returns and the reply
  // can be taken without waiting. A missing or failed reply gives -1.
  const auto search = [&]() -> double {
    auto ch = ReplyChannel<DupReply>::make();
    auto hashed = std::make_shared<std::atomic<uint64_t>>(0);
    auto to_hash = std::make_shared<std::atomic<uint64_t>>(0);
    const auto t = Clock::now();
    dup_ui::search(ch.tx, db.string(), hashed, to_hash);
    const double ms = ms_since(t);
    auto reply = ch.rx.try_recv();
    return reply && *reply ? ms : -1;
  };
  for (auto _ : state) {
    {
      // The inner scope closes this connection before the search opens the same database by its
      // path. Clearing the hashes makes the first search compute all of them.
      auto cat = Catalog::open(db);
      if (!cat || !sql::exec(cat->conn.get(), "UPDATE photo SET dhash = NULL", {})) {
        state.SkipWithError("could not clear the hashes");
        return;
      }
    }
    // The order matters: the first search stores the hashes that the second one then finds.
    const double first = search();
    const double again = search();
    const double vips = vips_ms(files, 64, 4);
    state.counters["hash_all_ms"] = first;
    state.counters["vips_ms"] = vips;
    // A value of 0.5 would mean that hashing took half the time of vipsthumbnail.
    state.counters["over_vips"] = vips > 0 ? first / vips : -1;
    state.counters["all_stored_ms"] = again;
  }
}
// The iteration's own time also includes clearing the hashes and the vipsthumbnail run, so the
// counters carry the useful results.
BENCHMARK(BM_DuplicateSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

// The repeated search: every candidate holds its vector, so only the text
// model runs before the ranking.
void BM_DescriptionSearchRepeated(benchmark::State& state) {
  const std::vector<fs::path> files = small_pictures();
  const fs::path db = files.empty() ? fs::path() : catalog_of(files, "describe.db");
  const fs::path models = data_root() / "models";
  fs::create_directories(models);
  const std::string script =
      std::string(QUENLORY_BENCH_SOURCE_DIR) + "/quenlory-ai/tests/tiny_models.py";
  // Both models are made with 512 outputs to match the length of the vectors stored below.
  if (db.empty() ||
      !sh("/usr/bin/python3 '" + script + "' clip_text '" + (models / "clip-text.onnx").string() +
          "' 512") ||
      !sh("/usr/bin/python3 '" + script + "' clip_vision '" +
          (models / "clip-vision.onnx").string() + "' 512")) {
    state.SkipWithError("could not make the catalog or the models");
    return;
  }
  std::vector<semantic::Candidate> candidates;
  {
    auto cat = Catalog::open(db);
    if (!cat) return state.SkipWithError("no catalog");
    const size_t stored = cat->load_embeddings(semantic::kModel).size();
    auto list = cat->query_photos(PhotoQuery{});
    if (!list) return state.SkipWithError("no photos");
    std::mt19937 rng(11);
    std::normal_distribution<float> g;
    (void)sql::exec(cat->conn.get(), "BEGIN", {});
    for (const Photo& ph : *list) {
      candidates.push_back({ph.id, ph.path});
      // When the catalog already holds enough embeddings, only the candidate list is built.
      // Otherwise every photo gets a new vector, all inside one transaction, which avoids a commit
      // per photo.
      if (stored >= list->size()) continue;
      std::vector<float> v(512);
      // The vectors are seeded random noise, so the ranking has realistic work to do but its order
      // means nothing.
      for (float& x : v) x = g(rng);
      (void)cat->store_embedding(ph.id, semantic::kModel, v);
    }
    (void)sql::exec(cat->conn.get(), "COMMIT", {});
  }
  const auto run = [&](const std::string& text) {
    auto ch = ReplyChannel<semantic::Reply>::make();
    semantic::index_and_search(ch.tx, db.string(), models, text, candidates);
    auto reply = ch.rx.try_recv();
    return reply && reply->outcome;
  };
  // This untimed search has the same text as the timed ones, which makes every timed one a repeat.
  if (!run("a dog on a beach")) return state.SkipWithError("the first search failed");
  for (auto _ : state) {
    const auto t = Clock::now();
    if (!run("a dog on a beach")) return state.SkipWithError("the search failed");
    // Each pass overwrites the counter, so the report shows the last of the three.
    state.counters["repeat_ms"] = ms_since(t);
  }
}
BENCHMARK(BM_DescriptionSearchRepeated)->Unit(benchmark::kMillisecond)->Iterations(3);

// Four large photos entering the compare screen until every preview is in.
void BM_CompareEntry(benchmark::State& state) {
  const fs::path dir = data_root() / "large";
  fs::create_directories(dir);
  std::vector<fs::path> files;
  std::vector<std::vector<std::string>> make;
  const char* colours[] = {"red-navy", "teal-white", "orange-black", "olive-pink"};
  for (int i = 0; i < 4; ++i) {
    const fs::path f = dir / ("L" + std::to_string(i) + ".jpg");
    files.push_back(f);
    // Only missing photos are made, all at the same time; with none missing, the check below goes
    // straight to the catalog.
    if (!fs::exists(f))
      make.push_back({"convert", "-size", "6000x4000", std::string("gradient:") + colours[i],
                      "-quality", "90", f.string()});
  }
  const fs::path db =
      (!make.empty() && !run_parallel(make)) ? fs::path() : catalog_of(files, "compare.db");
  if (db.empty()) return state.SkipWithError("could not make the photos");
  for (auto _ : state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    double entry = -1;
    {
      // The app and engine live in this inner scope so that they are destroyed before the ImGui
      // context they were given.
      LaunchOptions o;
      o.catalog = db;
      o.view = kLibrary;
      o.screenshot = "unused";
      auto engine = Engine::new_headless();
      if (!engine) return state.SkipWithError("no engine");
      auto built = QuenloryApp::new_with_engine(ctx, std::move(*engine), o);
      if (!built) return state.SkipWithError("no app");
      QuenloryApp app = std::move(*built);
      for (const Photo& ph : app.photos) app.selected_ids.insert(ph.id);
      // The clock starts after the app is built and the photos are selected, leaving startup out
      // of the entry time.
      const auto t = Clock::now();
      app.screen = kCompare;
      cull::enter(app);
      // Keeps loading until four textures exist, and gives up after 120,000 ms. A timeout leaves
      // the entry time at -1, and the ratio below then also becomes -1.
      while (app.compare_textures.size() < 4 && ms_since(t) < 120000) {
        cull::load_pictures(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (app.compare_textures.size() == 4) entry = ms_since(t);
    }
    ImGui::DestroyContext(ctx);
    // Four files over four parts give each vipsthumbnail process exactly one photo.
    const double vips = vips_ms(files, 2560, 4);
    state.counters["previews_ms"] = entry;
    state.counters["vips_ms"] = vips;
    state.counters["over_vips"] = entry > 0 && vips > 0 ? entry / vips : -1;
  }
}
BENCHMARK(BM_CompareEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
