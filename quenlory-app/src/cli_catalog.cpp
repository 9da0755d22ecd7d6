// Catalog helpers and the catalog commands of the command line:
// import, list, edit, presets and preset.
#include "app/cli_catalog.h"

#include <cstdio>
#include <system_error>

#include "app/cli.h"
#include "app/cli_params.h"
#include "app/cli_recipe.h"
#include "contract/utf8.h"
#include "catalog/import.h"
#include "catalog/query.h"
#include "catalog/sql.h"
#include "cli_commands.h"

namespace quenlory {

// The commands share one shape: read the arguments, open the catalog, query or change it, then
// print lines to standard output, with a CatalogError turned into text on the way out. Editing and
// applying a preset both load the stored recipe, change that copy in memory and save it with a
// text naming the change, so a failure before the save leaves the stored recipe as it was.
// Importing walks the folder for files of known kinds and passes the list to the catalog. Listing
// presets needs no catalog.
std::string catalog_error_text(const CatalogError& e) { return e.text(); }

Result<Photo, std::string> photo_by_id(Catalog& catalog, int64_t id) {
  auto photos = catalog.photos_by_ids({id});
  if (!photos) return err(catalog_error_text(photos.error()));
  // An unknown id is not a query error, only an empty list, so it gets its own message here;
  // front() would be invalid on it.
  if (photos->empty()) return err("no photo with id " + std::to_string(id));
  return std::move(photos->front());
}

PhotoQuery agent_query() {
  PhotoQuery q;
  // cli_list prints photos in the order this query returns them: by PhotoSort::Taken, ascending.
  q.scope = LibraryScope::of(LibraryScope::Kind::All);
  q.sort = PhotoSort::Taken;
  q.descending = false;
  q.expand_stacks = false;
  return q;
}

namespace {

// The extension of a file name: after its last ".", a leading "." not counting.
std::optional<std::string> extension_of(const std::string& name) {
  // "a.tar.gz" gives "gz" and ".jpg" gives none, while "a." gives an empty text rather than none.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool importable(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  // Dot files are refused even when their extension is known, such as "._a.jpg". Only the file's
  // own name is tested, so files inside a dot folder still count.
  if (name.empty() || name[0] == '.') return false;
  auto ext = extension_of(name);
  return ext && kind_for_ext(*ext).has_value();
}

}  // namespace

// A root that is missing or is neither a file nor a folder gives an empty list, not an error. The
// root may itself be a symbolic link, since fs::status follows links; links met inside it are
// skipped.
std::vector<std::filesystem::path> import_walk(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  std::error_code ec;
  auto st = fs::status(root, ec);
  if (ec) return out;
  if (fs::is_regular_file(st)) {
    if (importable(root)) out.push_back(root);
    return out;
  }
  if (!fs::is_directory(st)) return out;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  // An error while stepping ends the walk but keeps the files found so far. Folders without read
  // permission are passed over and do not count as errors.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code lec;
    // symlink_status describes the link and not its target, so a linked photo is left out here and
    // cannot bring in a file from outside the root.
    auto ls = e.symlink_status(lec);
    if (lec || fs::is_symlink(ls) || !fs::is_regular_file(ls)) continue;
    if (importable(e.path())) out.push_back(e.path());
  }
  return out;
}

Result<ImportReport, CatalogError> import_folder(Catalog& catalog,
                                                 const std::filesystem::path& folder) {
  std::error_code ec;
  // The canonical form makes different spellings of one folder, such as "pics" and "./pics", the
  // same root text. If it cannot be resolved, the path is used as given.
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) root = folder;
  // The stored text has invalid UTF-8 replaced, while the walk below keeps the real path, so files
  // under such a folder can still be reached. OR IGNORE lets a row that would break a constraint
  // pass without an error.
  auto added = sql::exec(catalog.conn.get(), "INSERT OR IGNORE INTO root(path) VALUES (?1)",
                         {lossy_utf8(root.string())});
  if (!added) return err(added.error());
  return catalog.import_files(import_walk(root));
}

namespace {

void print_line(const std::string& line) {
  // Written by length, so a zero byte inside a name does not cut the line short.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

// The catalog commands, registered in cli_table.cpp.

CliResult cli_import(const CliContext& ctx) {
  if (ctx.words.size() < 2) return err(std::string("usage: cli import <folder>"));
  auto cat = Catalog::open(ctx.catalog);
  if (!cat) return err(catalog_error_text(cat.error()));
  auto report = import_folder(*cat, ctx.words[1]);
  if (!report) return err(catalog_error_text(report.error()));
  print_line("Imported " + std::to_string(report->added.size()) + " photos (" +
             std::to_string(report->skipped) + " already in catalog) from " + ctx.words[1]);
  return {};
}

CliResult cli_list(const CliContext& ctx) {
  auto cat = Catalog::open(ctx.catalog);
  if (!cat) return err(catalog_error_text(cat.error()));
  auto photos = cat->query_photos(agent_query());
  if (!photos) return err(catalog_error_text(photos.error()));
  for (const Photo& p : *photos)
    print_line(std::to_string(p.id) + "\t" + p.name + "\t" + std::to_string(p.width) + "x" +
               std::to_string(p.height) + "\t" + std::to_string(p.rating) + "\u2605\t" + p.camera);
  return {};
}

CliResult cli_edit(const CliContext& ctx) {
  auto id = parse_photo_id(ctx.words, "usage: cli edit <id> <tool> <key=val>...");
  if (!id) return err(id.error());
  if (ctx.words.size() < 3) return err(std::string("missing tool"));
  auto cat = Catalog::open(ctx.catalog);
  if (!cat) return err(catalog_error_text(cat.error()));
  auto recipe = cat->get_recipe(*id);
  if (!recipe) return err(catalog_error_text(recipe.error()));
  const std::string& tool = ctx.words[2];
  // The size check above makes begin() + 3 valid; with exactly three words the range is empty and
  // no parameters are read.
  ParamMap params = parse_params(std::vector<std::string>(ctx.words.begin() + 3, ctx.words.end()));
  if (auto r = set_tool_params(*recipe, tool, params); !r) return err(r.error());
  if (auto saved = cat->set_recipe(*id, *recipe, "CLI " + tool); !saved)
    return err(catalog_error_text(saved.error()));
  print_line("Updated recipe for photo " + std::to_string(*id));
  return {};
}

CliResult cli_preset(const CliContext& ctx) {
  auto id = parse_photo_id(ctx.words, "usage: cli preset <id> <preset> [strength]");
  if (!id) return err(id.error());
  if (ctx.words.size() < 3) return err(std::string("missing preset (see cli presets)"));
  // Looked up before the catalog is opened, so an unknown preset fails without touching it.
  auto preset = find_preset(ctx.words[2]);
  if (!preset) return err("no preset " + ctx.words[2] + " (see cli presets)");
  auto cat = Catalog::open(ctx.catalog);
  if (!cat) return err(catalog_error_text(cat.error()));
  auto recipe = cat->get_recipe(*id);
  if (!recipe) return err(catalog_error_text(recipe.error()));
  // Full strength applies when the fourth word is absent or does not parse as a number.
  double strength = 100;
  if (ctx.words.size() > 3)
    if (auto v = parse_cli_float(ctx.words[3])) strength = *v;
  blend_preset_into(*recipe, *preset, strength);
  if (auto saved = cat->set_recipe(*id, *recipe, "Preset: " + preset->name); !saved)
    return err(catalog_error_text(saved.error()));
  print_line("Applied " + preset->name + " to photo " + std::to_string(*id));
  return {};
}

CliResult cli_presets(const CliContext&) {
  JsonValue list = app_tools::list_presets();
  for (const JsonValue& p : *list.as_array()) {
    // A missing or non-text member becomes an empty column, so each line keeps its three
    // tab-separated fields.
    auto text = [&](std::string_view key) {
      const JsonValue* v = p.find(key);
      return v && v->is_string() ? *v->as_string() : std::string();
    };
    print_line(text("id") + "\t" + text("name") + "\t" + text("group"));
  }
  return {};
}

}  // namespace quenlory
