// Catalog helpers and the catalog commands of the command line:
// import, list, edit, presets and preset.
#include "app/cli_catalog.h"

#include <cstdio>
#include <system_error>

#include "app/cli_params.h"
#include "app/cli_recipe.h"
#include "app/utf8.h"
#include "catalog/import.h"
#include "catalog/sql.h"
#include "cli_commands.h"

namespace quenlory {

std::string catalog_error_text(const CatalogError& e) { return e.text(); }

Result<Photo, std::string> photo_by_id(Catalog& catalog, int64_t id) {
  auto photos = catalog.photos_by_ids({id});
  if (!photos) return err(catalog_error_text(photos.error()));
  if (photos->empty()) return err("no photo with id " + std::to_string(id));
  return std::move(photos->front());
}

namespace {

// The extension of a file name: after its last ".", a leading "." not counting.
std::optional<std::string> extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool importable(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || name[0] == '.') return false;
  auto ext = extension_of(name);
  return ext && kind_for_ext(*ext).has_value();
}

}  // namespace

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
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code lec;
    auto ls = e.symlink_status(lec);
    if (lec || fs::is_symlink(ls) || !fs::is_regular_file(ls)) continue;
    if (importable(e.path())) out.push_back(e.path());
  }
  return out;
}

Result<ImportReport, CatalogError> import_folder(Catalog& catalog,
                                                 const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) root = folder;
  auto added = sql::exec(catalog.conn.get(), "INSERT OR IGNORE INTO root(path) VALUES (?1)",
                         {lossy_utf8(root.string())});
  if (!added) return err(added.error());
  return catalog.import_files(import_walk(root));
}

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

CliResult run_import(const CliContext& ctx) {
  if (ctx.words.size() < 2) return err(std::string("usage: cli import <folder>"));
  auto cat = Catalog::open(ctx.catalog);
  if (!cat) return err(catalog_error_text(cat.error()));
  auto report = import_folder(*cat, ctx.words[1]);
  if (!report) return err(catalog_error_text(report.error()));
  print_line("Imported " + std::to_string(report->added.size()) + " photos (" +
             std::to_string(report->skipped) + " already in catalog) from " + ctx.words[1]);
  return {};
}

CliResult run_presets(const CliContext&) {
  JsonValue list = app_tools::list_presets();
  for (const JsonValue& p : *list.as_array()) {
    auto text = [&](std::string_view key) {
      const JsonValue* v = p.find(key);
      return v && v->is_string() ? *v->as_string() : std::string();
    };
    print_line(text("id") + "\t" + text("name") + "\t" + text("group"));
  }
  return {};
}

}  // namespace

// Registered in cli_table.cpp.
CliResult cli_import(const CliContext& ctx) { return run_import(ctx); }
CliResult cli_presets(const CliContext& ctx) { return run_presets(ctx); }

}  // namespace quenlory
