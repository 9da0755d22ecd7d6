// `cli export` of a 6000 x 4000 photo to a layered PSD (a picture layer with
// transparency and a masked adjustment layer) as a whole process, beside
// the flat PSD of the same photo and ImageMagick writing the same three
// layers as a PSD for scale. Each run reports its peak resident memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "process_bench.h"

namespace fs = std::filesystem;

namespace {

using bench_process::measure;
using bench_process::system_quiet;

// The flag turns true only after the last setup step succeeds; until then the paths may name files
// that do not exist.
struct Fixture {
  fs::path dir, photo, stamp, catalog, solvane;
  bool ok = false;
};

// Joins the texts without escaping, so id, name, kind and asset must hold no quotes or
// backslashes. Mask and edits are inserted as raw JSON, which is why a layer without a mask passes
// the word null. The flat export searches for enabled directly followed by opacity, so those two
// keys must stay adjacent and in this order.
std::string layer(const std::string& id, const std::string& name, const std::string& kind,
                  const std::string& asset, const std::string& mask, const std::string& edits) {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"kind\":\"" + kind +
         "\",\"asset\":" + (asset.empty() ? "null" : "\"" + asset + "\"") +
         ",\"enabled\":true,\"opacity\":100,\"blend\":\"normal\",\"x\":0.5,\"y\":0.5,\"scale\":1,"
         "\"rotate\":0,\"flipX\":false,\"mask\":" +
         mask + ",\"edits\":[" + edits + "]}";
}

const Fixture& fixture() {
  // Never destroyed, so that the removal at exit still knows the folder.
  static const Fixture& f = *new Fixture([] {
    Fixture f;
    // Goes up two levels from the running benchmark: /b/bench/x gives /b/quenlory-solvane.
    f.solvane = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quenlory-solvane";
    f.dir = fs::temp_directory_path() / ("bench-psd-layers-" + std::to_string(::getpid()));
    fs::create_directories(f.dir / "pics");
    // Being static, this object lives until the process exits, so the folder outlasts the lambda
    // and serves every benchmark.
    static const bench_process::RemoveAtExit cleanup{f.dir};
    fs::create_directories(f.dir / "ai-results");  // picture layers' own folder beside the catalog
    f.photo = f.dir / "pics" / "big.jpg";
    f.stamp = f.dir / "ai-results" / "stamp.png";
    f.catalog = f.dir / "c.sqlite";
    // The steps run in order and stop at the first failure, because the import needs the finished
    // photo. The stamp lies outside the imported folder, so the photo is the only picture
    // imported. Its disc has a radius of 2000 - 600 = 1400 pixels and the rest stays transparent.
    if (system_quiet("convert -size 6000x4000 gradient:'#30507a'-'#e0b080' -quality 92 '" +
                     f.photo.string() + "'") != 0 ||
        system_quiet("convert -size 6000x4000 xc:none -fill '#c03020' -draw 'circle 3000,2000 "
                     "3000,600' '" +
                     f.stamp.string() + "'") != 0 ||
        system_quiet("'" + f.solvane.string() + "' --catalog '" + f.catalog.string() +
                     "' cli import '" + (f.dir / "pics").string() + "'") != 0)
      return f;
    const std::string mask =
        "{\"nodes\":[{\"id\":\"n0000b4\",\"name\":\"Radial\",\"op\":\"add\",\"invert\":false,"
        "\"enabled\":true,\"opacity\":100,\"shape\":{\"type\":\"radial\",\"center\":[0.7,0.4],"
        "\"radius\":[0.25,0.3],\"angle\":0,\"feather\":40}}],\"invert\":false,\"feather\":0,"
        "\"shift\":0,\"density\":100}";
    const std::string recipe =
        "{\"version\":2,\"profile\":\"standard\",\"edits\":[],\"layers\":[" +
        layer("n0000b1", "stamp", "image", f.stamp.string(), "null", "") + "," +
        layer("n0000b2", "Adjustment 1", "photo", "", mask,
              "{\"id\":\"n0000b3\",\"tool\":\"light\",\"enabled\":true,"
              "\"params\":{\"exposure\":1}}") +
        "],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":\"original\",\"angle\":0,\"quarter\":0,"
        "\"flipX\":false,\"flipY\":false,\"vertical\":0,\"horizontal\":0,\"scaleX\":0}}";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sqlite3 reads it. Going through a file also spares the JSON's double quotes from the shell;
    // the JSON must hold no single quote, since that would end the SQL string.
    std::ofstream(f.dir / "recipe.sql")
        << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '" << recipe << "');";
    f.ok = system_quiet("sqlite3 '" + f.catalog.string() + "' < '" +
                        (f.dir / "recipe.sql").string() + "'") == 0;
    return f;
  }());
  return f;
}

void cli_export(benchmark::State& state, bool layered) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  const fs::path out = f.dir / (layered ? "layers.psd" : "flat.psd");
  // Edits the stored recipe in place, turning off both layers. The pattern also matches the radial
  // mask node, but not the light edit, where enabled is followed by params.
  if (!layered) {
    // The same photo without its layers.
    system_quiet(
        "sqlite3 '" + f.catalog.string() +
        "' \"UPDATE recipe SET json = replace(json, '\\\"enabled\\\":true,\\\"opacity\\\"', "
        "'\\\"enabled\\\":false,\\\"opacity\\\"') WHERE photo = 1\"");
  }
  measure(state,
          {f.solvane.string(), "--catalog", f.catalog.string(), "--models",
           (f.dir / "models").string(), "cli", "export", "1", out.string()},
          [&] { fs::remove(out); });
  // Puts back what the flat run switched off, since the catalog is shared and a later layered run
  // needs its layers.
  if (!layered)
    system_quiet(
        "sqlite3 '" + f.catalog.string() +
        "' \"UPDATE recipe SET json = replace(json, '\\\"enabled\\\":false,\\\"opacity\\\"', "
        "'\\\"enabled\\\":true,\\\"opacity\\\"') WHERE photo = 1\"");
  // The size is in units of a million bytes, and a missing output file counts as 0.
  state.counters["MB"] = double(fs::exists(out) ? fs::file_size(out) : 0) / 1e6;
}

void imagemagick(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  const fs::path out = f.dir / "magick.psd";
  // The composite, then Background, the picture and the adjustment.
  measure(state,
          {"convert", f.photo.string(), f.photo.string(), f.stamp.string(), f.photo.string(),
           out.string()},
          [&] { fs::remove(out); });
  state.counters["MB"] = double(fs::exists(out) ? fs::file_size(out) : 0) / 1e6;
}

}  // namespace

// Each iteration is a whole export process, so the count is fixed at two instead of being left to
// the library's timing.
BENCHMARK_CAPTURE(cli_export, layered, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(cli_export, flat, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(imagemagick)->Unit(benchmark::kMillisecond)->Iterations(1);
