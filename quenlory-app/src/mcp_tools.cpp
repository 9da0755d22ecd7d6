// The agent tools: reading the catalog, importing, and changing recipes.
#include "app/mcp.h"

#include <algorithm>
#include <system_error>

#include "ai/coach.h"
#include "ai/runtime.h"
#include "app/cli_catalog.h"
#include "app/cli_recipe.h"
#include "app/locations.h"
#include "app/mcp_values.h"
#include "contract/utf8.h"
#include "catalog/catalog.h"
#include "cli_export.h"
#include "platform/unique_path.h"

namespace quenlory::mcp_tools {

namespace {

ToolReply value(JsonValue v) { return {ToolReply::Value{std::move(v)}}; }
// Failures of a tool travel as a reply with text, so the functions below return them like any
// other answer.
ToolReply error(std::string text) { return {ToolReply::Error{std::move(text)}}; }

// Lets callers treat null, a non-object and an empty object alike, as no arguments given.
bool has_members(const JsonValue& args) { return args.is_object() && !args.as_object()->empty(); }

// A non-negative integer member, or none.
std::optional<uint64_t> count_arg(const JsonValue& args, std::string_view key) {
  const JsonValue* v = args.find(key);
  // A value of another kind, such as -1, 2.5 or "5", counts as absent, so the caller falls back to
  // its default without an error.
  if (!v || v->kind() != JsonValue::Kind::Unsigned) return std::nullopt;
  return v->as_u64();
}

Result<int64_t, std::string> photo_id_arg(const JsonValue& args) {
  const JsonValue* v = args.find("id");
  // The second name is tried when "id" is absent, not when it is present but bad.
  if (!v) v = args.find("photo_id");
  if (v && v->kind() == JsonValue::Kind::Unsigned) {
    auto id = v->as_i64();
    // Zero fails here, as does a number that as_i64 can't give, and both get the same text as a
    // missing id.
    if (id && *id > 0) return *id;
  }
  return err(std::string("\"id\" must be a photo id. Use list_photos."));
}

// The switch can be turned off while the server runs: checked on every open.
Result<Catalog, std::string> open_catalog_for_tool(const std::filesystem::path& path) {
  auto cat = Catalog::open(path);
  if (!cat) return err(catalog_error_text(cat.error()));
  // Every tool in this file opens its catalog through this function, which makes this the one
  // place where the switch is enforced. A tool that called Catalog::open directly would bypass it.
  if (!cat->mcp_enabled()) return err(std::string(mcp::kAgentsRefused));
  return std::move(cat).value();
}

ToolReply list_presets(const std::filesystem::path& path) {
  // The presets don't come from the catalog. It is opened just so that the switch and a failing
  // catalog are respected here too.
  if (auto cat = open_catalog_for_tool(path); !cat) return error(cat.error());
  return value(app_tools::list_presets());
}

ToolReply list_photos(const std::filesystem::path& path, const JsonValue& args) {
  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  PhotoQuery q = agent_query();
  if (has_members(args)) {
    if (const JsonValue* t = args.find("text"); t && t->is_string()) q.text = *t->as_string();
    // The limit is applied before the value is narrowed to 8 bits: 260 becomes 5, where a bare
    // cast would make it 4.
    if (auto r = count_arg(args, "rating")) q.min_rating = uint8_t(std::min<uint64_t>(*r, 5));
    if (const JsonValue* e = args.find("edited"); e && e->is_bool()) q.edited_only = *e->as_bool();
  }
  // All matches are fetched and the page is cut from them afterwards, so "total" counts the
  // matches and not the photos returned.
  auto photos = cat->query_photos(q);
  if (!photos) return error(catalog_error_text(photos.error()));
  const uint64_t offset = count_arg(args, "offset").value_or(0);
  uint64_t limit = 50;
  // A limit of 0 becomes 1 and 5000 becomes 1000, while an absent one stays at 50.
  if (auto l = count_arg(args, "limit")) limit = std::clamp<uint64_t>(*l, 1, 1000);
  JsonValue::Array page;
  // With 120 matches, offset 100 and limit 50, i runs from 100 to 119 and 20 photos are returned.
  // An offset past the end fails the size test at once and gives an empty page with the true
  // total.
  for (uint64_t i = offset; i < photos->size() && i < offset + limit; ++i)
    page.push_back(mcp_values::photo_summary((*photos)[i]));
  return value(
      JsonObject{{"photos", JsonValue(std::move(page))}, {"total", uint64_t(photos->size())}});
}

ToolReply get_photo(const std::filesystem::path& path, int64_t id) {
  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  auto photo = photo_by_id(*cat, id);
  if (!photo) return error(photo.error());
  return value(mcp_values::photo_value(*photo));
}

ToolReply get_recipe(const std::filesystem::path& path, int64_t id) {
  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  auto recipe = cat->get_recipe(id);
  if (!recipe) return error(catalog_error_text(recipe.error()));
  return value(mcp_values::recipe_value(*recipe));
}

ToolReply import_photos(const std::filesystem::path& path, const JsonValue& args) {
  const std::string usage = "\"paths\" must be a list of file or folder paths.";
  if (!has_members(args)) return error(usage);
  std::vector<std::string> paths;
  // An array in "paths" wins over "folder", and its elements that are not strings are skipped. An
  // empty array is no error: the reply then lists nothing added and nothing skipped.
  if (const JsonValue* p = args.find("paths"); p && p->is_array()) {
    for (const JsonValue& e : *p->as_array())
      if (e.is_string()) paths.push_back(*e.as_string());
  } else if (const JsonValue* f = args.find("folder"); f && f->is_string()) {
    paths.push_back(*f->as_string());
  } else {
    return error(usage);
  }
  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  JsonValue::Array added;
  uint64_t skipped = 0;
  // Paths are imported one at a time, and the first failure ends the call with its text alone. The
  // imports of earlier paths have already run by then, and their ids are not in the reply.
  for (const std::string& p : paths) {
    // With an error code is_directory doesn't throw. A path that can't be examined counts as no
    // folder and goes to import_files, which then decides about it.
    std::error_code ec;
    auto report =
        std::filesystem::is_directory(p, ec) ? import_folder(*cat, p) : cat->import_files({p});
    if (!report) return error(catalog_error_text(report.error()));
    for (int64_t id : report->added) added.emplace_back(id);
    skipped += report->skipped;
  }
  return value(JsonObject{{"added", JsonValue(std::move(added))}, {"skipped", skipped}});
}

// Opens the catalog, checks the photo and reads its recipe; `change` builds
// the new recipe and its label, which are stored in one step.
template <typename Change>
ToolReply change_recipe(const std::filesystem::path& path, int64_t id, Change change) {
  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  // An unknown photo is refused before any recipe is read or changed for it.
  if (auto photo = photo_by_id(*cat, id); !photo) return error(photo.error());
  auto recipe = cat->get_recipe(id);
  if (!recipe) return error(catalog_error_text(recipe.error()));
  // `change` works on this local copy. If it fails, even halfway through its changes, the return
  // below comes before set_recipe and the stored recipe stays as it was.
  Result<std::pair<std::string, JsonValue>, std::string> done = change(*recipe);
  if (!done) return error(done.error());
  if (auto saved = cat->set_recipe(id, *recipe, done->first); !saved)
    return error(catalog_error_text(saved.error()));
  // The reply was built by `change` but is sent after the save has succeeded, so an agent is not
  // told of a change that was not stored.
  return value(std::move(done->second));
}

using Change = Result<std::pair<std::string, JsonValue>, std::string>;

ToolReply set_recipe(const std::filesystem::path& path, int64_t id, const JsonValue& args) {
  return change_recipe(path, id, [&](Recipe& recipe) -> Change {
    const JsonValue* given = args.find("recipe");
    if (!given) return err(std::string("\"recipe\" is missing."));
    const JsonValue* edits = given->find("edits");
    if (!edits || !edits->is_array()) return err(std::string("\"recipe.edits\" is missing."));
    // The stored recipe is the base and the given members replace those of the same name. A
    // request with "edits" and "profile" alone therefore keeps the stored layers and geometry.
    JsonValue merged = mcp_values::recipe_value(recipe);
    for (const auto& [key, v] : *given->as_object())
      if (key != "edits") merged.as_object()->set(key, v);
    // The edits are taken out before the recipe is read, because their entries go through
    // edit_from_entry below and not through the reader of whole recipes. The given list replaces
    // the stored edits, so an empty one clears them.
    merged.as_object()->set("edits", JsonValue::Array{});
    auto read = mcp_values::recipe_from_value(merged);
    if (!read) return err("bad recipe: " + read.error());
    Recipe next = std::move(read).value();
    for (const JsonValue& entry : *edits->as_array()) {
      auto e = mcp_values::edit_from_entry(entry);
      if (!e) return err(e.error());
      next.edits.push_back(std::move(e).value());
    }
    // Assigned after every entry has been read, so one bad entry refuses the whole request.
    recipe = std::move(next);
    return std::pair{
        std::string("Agent: set recipe"),
        JsonValue(JsonObject{{"edits", uint64_t(edits->as_array()->size())}, {"id", id}})};
  });
}

ToolReply photo_edit(const std::filesystem::path& path, int64_t id, const JsonValue& args) {
  const JsonValue* command = args.find("command");
  const JsonValue* tool = args.find("tool");
  return change_recipe(path, id, [&](Recipe& recipe) -> Change {
    // Sits inside the callback, so a refused catalog or an unknown photo is reported ahead of
    // missing arguments.
    if (!(command && command->is_string()) && !(tool && tool->is_string()))
      return err(std::string("provide either command or tool"));
    std::string label;
    // A command wins when both are given, and the tool and its params are then ignored.
    if (command && command->is_string()) {
      // A request that changes nothing reports the parser's message instead of success.
      auto lines = coach::apply_natural_command(recipe, *command->as_string());
      if (!lines) return err(lines.error());
      // Two lines "a" and "b" become the label "a, b", which serves both as the name of the saved
      // change and as the text of the reply.
      for (size_t i = 0; i < lines->size(); ++i) label += (i ? ", " : "") + (*lines)[i];
    } else {
      ParamMap params;
      // Params that are absent or not an object leave the map empty, and set_tool_params is still
      // called with it.
      if (const JsonValue* p = args.find("params"); p && p->is_object()) params = *p->as_object();
      if (auto r = set_tool_params(recipe, *tool->as_string(), params); !r) return err(r.error());
      label = *tool->as_string();
    }
    return std::pair{label, JsonValue("Applied: " + label)};
  });
}

ToolReply apply_preset(const std::filesystem::path& path, int64_t id, const JsonValue& args) {
  const JsonValue* name = args.find("preset");
  if (!name || !name->is_string()) return error("\"preset\" is missing.");
  auto preset = find_preset(*name->as_string());
  if (!preset) return error("No preset \"" + *name->as_string() + "\". Use list_presets.");
  double strength = 100;
  // The number is passed on as given, with no limit applied here. A strength that is absent or not
  // a number means 100.
  if (const JsonValue* s = args.find("strength"); s && s->is_number()) strength = *s->as_f64();
  return change_recipe(path, id, [&](Recipe& recipe) -> Change {
    blend_preset_into(recipe, *preset, strength);
    return std::pair{"Preset: " + preset->name,
                     JsonValue(JsonObject{{"id", id}, {"preset", preset->name}})};
  });
}

struct FormatBits {
  ExportFormat format;
  // Stands without a dot and is handed to reserve_unique_path as it is.
  std::string_view ext;
  std::initializer_list<uint8_t> bits;  // the first is the fallback
};

constexpr FormatBits kFormatBits[] = {
    {ExportFormat::Jpeg, "jpg", {8}},      {ExportFormat::Png, "png", {8, 16}},
    {ExportFormat::Tiff, "tif", {16, 32}}, {ExportFormat::Webp, "webp", {8}},
    {ExportFormat::Avif, "avif", {8, 16}}, {ExportFormat::Jxl, "jxl", {8, 16}},
    {ExportFormat::Dng, "dng", {16}},      {ExportFormat::Psd, "psd", {8, 16}},
};

const FormatBits& format_bits(ExportFormat f) {
  for (const FormatBits& fb : kFormatBits)
    if (fb.format == f) return fb;
  // A format without a row gets the first one, so the Jpeg row has to stay at the top of the
  // table.
  return kFormatBits[0];
}

// The last path component of `name` without its last dot-suffix.
std::string export_stem(std::string_view name) {
  // Only the last component is kept, so a name with folders in it can't lead out of the chosen
  // folder: "a/b.raw" gives "b.raw", and then "b".
  std::string last = std::filesystem::path(std::string(name)).filename().string();
  size_t dot = last.rfind('.');
  // A dot at the start is no suffix, so ".raw" stays whole, and "a.tar.gz" loses just ".gz". The
  // name ".." is cut to "." here and becomes "export" below.
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return last.empty() || last == "." || last == ".." ? "export" : last;
}

ToolReply export_photo(const std::filesystem::path& path, int64_t id, const JsonValue& args) {
  const JsonValue* folder_v = args.find("folder");
  if (!folder_v || !folder_v->is_string()) return error("\"folder\" is missing.");
  const std::string& folder = *folder_v->as_string();
  std::error_code ec;
  // The folder must already exist, as it is not created here.
  if (!std::filesystem::is_directory(folder, ec)) return error(folder + " is not a folder.");

  ExportOptions options = ExportOptions::defaults();
  options.format = ExportFormat::Jpeg;
  if (const JsonValue* f = args.find("format"); f && f->is_string()) {
    auto format = parse_format(*f->as_string());
    if (!format) return error("Format \"" + *f->as_string() + "\" is not supported.");
    options.format = *format;
  }
  if (const JsonValue* sp = args.find("space"); sp && sp->is_string()) {
    auto space = parse_color_space(*sp->as_string());
    if (!space) return error("Color space \"" + *sp->as_string() + "\" is not supported.");
    options.space = *space;
  }
  if (const JsonValue* q = args.find("quality"); q && q->is_number())
    options.quality = uint8_t(std::clamp(*q->as_f64(), 1.0, 100.0));
  const FormatBits& fb = format_bits(options.format);
  options.bits = *fb.bits.begin();
  if (auto b = count_arg(args, "bits")) {
    // Capped before narrowing, since 264 would otherwise wrap to 8 and pass as a valid depth.
    const uint8_t want = uint8_t(std::min<uint64_t>(*b, 32));
    // A depth the format doesn't list is ignored without an error: 8 for Tiff leaves the fallback
    // of 16.
    if (std::find(fb.bits.begin(), fb.bits.end(), want) != fb.bits.end()) options.bits = want;
  }
  // Without "long_edge" the export has no size limit, whatever the defaults say. A given value is
  // raised to at least 16.
  options.max_edge.reset();
  if (auto e = count_arg(args, "long_edge"))
    options.max_edge = uint32_t(std::clamp<uint64_t>(*e, 16, UINT32_MAX));

  auto cat = open_catalog_for_tool(path);
  if (!cat) return error(cat.error());
  auto photo = photo_by_id(*cat, id);
  if (!photo) return error(photo.error());
  std::string name = photo->name;
  if (const JsonValue* n = args.find("name"); n && n->is_string()) name = *n->as_string();
  // The name is claimed before the export starts, so the export writes to a path that is already
  // reserved. The extension comes from the format, not from the given name.
  auto out = platform::reserve_unique_path(folder, export_stem(name), fb.ext);
  if (!out) return error(out.error());
  const std::filesystem::path models = ai::default_models_dir(executable_path());
  auto done = export_one_photo(*cat, id, *out, options, models);
  if (!done) {
    // Errors of the removal go into ec and are dropped, so the reply carries the reason the export
    // failed.
    std::filesystem::remove(*out, ec);  // the reserved, still empty name
    return error(done.error());
  }
  return value(JsonObject{{"path", lossy_utf8(out->string())}});
}

}  // namespace

ToolReply call_tool(const std::filesystem::path& catalog, std::string_view name,
                    const JsonValue& arguments) {
  if (name == "list_photos" || name == "library_list") return list_photos(catalog, arguments);
  if (name == "list_presets") return list_presets(catalog);
  if (name == "import_photos" || name == "library_import") return import_photos(catalog, arguments);
  const bool takes_id = name == "get_photo" || name == "get_recipe" || name == "set_recipe" ||
                        name == "photo_edit" || name == "apply_preset" || name == "export_photo";
  // Names outside the list are answered before the id is looked at, so an unknown tool is not
  // reported as a bad id.
  if (!takes_id) return {ToolReply::NoSuchTool{}};
  auto id = photo_id_arg(arguments);
  if (!id) return error(id.error());
  if (name == "get_photo") return get_photo(catalog, *id);
  if (name == "get_recipe") return get_recipe(catalog, *id);
  if (name == "set_recipe") return set_recipe(catalog, *id, arguments);
  if (name == "photo_edit") return photo_edit(catalog, *id, arguments);
  if (name == "export_photo") return export_photo(catalog, *id, arguments);
  // Reached by apply_preset alone, as the other names in takes_id have returned above. A new tool
  // with an id needs an entry in that list and its own line before this one, or it would run as a
  // preset.
  return apply_preset(catalog, *id, arguments);
}

}  // namespace quenlory::mcp_tools
