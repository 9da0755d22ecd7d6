// Walking a recipe for what it needs, and resolving asset names to files.
#include "engine/needs.h"

#include <algorithm>
#include <system_error>

#include "contract/tools.h"
#include "engine/params.h"

namespace quenlory::needs {

namespace {

namespace fs = std::filesystem;

// Collects what a recipe needs, without duplicates and in the order first met. recipe_needs feeds
// it every edit and each enabled layer; edit() adds the needs of the tool and of its mask, and the
// names gathered are of the kind resolve_asset later turns into files.
struct Walker {
  RecipeNeeds n;

  // An empty name is kept as an entry of its own: resolve_asset reads it as the first built-in of
  // that kind.
  void asset(AssetKind k, std::string_view name) {
    std::pair<AssetKind, std::string> a{k, std::string(name)};
    if (std::find(n.assets.begin(), n.assets.end(), a) == n.assets.end()) n.assets.push_back(a);
  }
  // Landmarks are reported by a flag and never enter the list.
  void aux(Aux a) {
    if (a == Aux::Landmarks)
      n.needs_landmarks = true;
    else if (std::find(n.aux.begin(), n.aux.end(), a) == n.aux.end())
      n.aux.push_back(a);
  }

  void mask(const std::optional<Mask>& m) {
    if (!m) return;
    for (const MaskNode& node : m->nodes) {
      if (!node.enabled) continue;
      if (std::holds_alternative<MaskShape::Depth>(node.shape.v)) aux(Aux::Depth);
      if (auto* a = std::get_if<MaskShape::Ai>(&node.shape.v)) aux(a->target);
      if (auto* o = std::get_if<MaskShape::Object>(&node.shape.v); o && !o->asset.empty())
        asset(AssetKind::Picture, o->asset);
    }
  }

  // Drops a need that the tool lists but the parameters switch off. The defaults differ: overlay
  // needs its maps only when "behind" or "sky" is true, while structure and blur need theirs
  // unless protection is false. A tilt blur never needs the subject.
  static bool keeps(const Edit& e, Aux a) {
    const ParamMap& p = e.params;
    if (e.tool == "overlay" && a == Aux::Subject) return params::is_true(p, "behind");
    if (e.tool == "overlay" && a == Aux::Sky) return params::is_true(p, "sky");
    if (e.tool == "structure" && a == Aux::Person) return !params::is_false(p, "protectPeople");
    if (e.tool == "blur" && a == Aux::Subject)
      return !params::is_false(p, "protect") && tools::param_str(p, "type", {}) != "tilt";
    return true;
  }

  void edit(const Edit& e) {
    // Comes before the enabled test, so the mask of a disabled or neutral edit is counted too.
    mask(e.mask);
    if (!e.enabled || tools::is_neutral(e.tool, e.params)) return;
    if (const ToolDef* t = tools::find_tool(e.tool))
      for (Aux a : t->needs)
        if (keeps(e, a)) aux(a);
    // These four tools name a computed file under "result"; the others name theirs under "asset".
    const std::string_view name =
        params::text(e.params, e.tool == "erase" || e.tool == "restore" || e.tool == "aidenoise" ||
                                       e.tool == "aisharpen"
                                   ? "result"
                                   : "asset");
    if (e.tool == "sky") asset(AssetKind::Sky, name);
    if (e.tool == "lut" || e.tool == "film") asset(AssetKind::Lut, name);
    if (e.tool == "overlay") asset(AssetKind::Picture, name);
    // The order matters: the kinds above are recorded even without a name, for their built-in
    // default, while those below need a real one.
    if (name.empty()) return;
    if (e.tool == "match") asset(AssetKind::Picture, name);
    if (e.tool == "background" && tools::param_str(e.params, "mode", {}) == "image")
      asset(AssetKind::Picture, name);
    if (e.tool == "erase") asset(AssetKind::Patch, name);
    if (e.tool == "restore" || e.tool == "aidenoise" || e.tool == "aisharpen")
      asset(AssetKind::Gain, name);
  }
};

bool regular_file(const fs::path& p) {
  // The error_code form makes a missing or unreadable path false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The canonical form, empty when the path cannot be resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? fs::path() : c;
}

// Compares canonical paths part by part, so links and ".." are followed first and "results2" does
// not pass for being inside "results". The folder itself does not count as inside.
bool inside(const fs::path& file, const fs::path& dir) {
  const fs::path f = resolved(file), d = resolved(dir);
  if (f.empty() || d.empty()) return false;
  auto [end, rest] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end() && rest != f.end();
}

const BuiltinAssets::List* list_of(const BuiltinAssets& a, AssetKind kind, std::string_view name) {
  auto has = [&](const BuiltinAssets::List& l) {
    return std::any_of(l.begin(), l.end(), [&](const auto& e) { return e.first == name; });
  };
  switch (kind) {
    case AssetKind::Sky:
      return &a.skies;
    case AssetKind::Picture:
      // Overlays win over objects of the same name, and an empty name means the overlays. A name
      // in neither gets the objects' list, where the search then fails.
      return name.empty() || has(a.overlays) ? &a.overlays : &a.objects;
    case AssetKind::Lut:
      return &a.luts;
    default:
      return nullptr;
  }
}

}  // namespace

// A disabled layer adds nothing, not even its mask or edits.
RecipeNeeds recipe_needs(const Recipe& recipe) {
  Walker w;
  if (recipe.profileAsset && !recipe.profileAsset->empty())
    w.asset(AssetKind::Profile, *recipe.profileAsset);
  for (const Edit& e : recipe.edits) w.edit(e);
  for (const Layer& l : recipe.layers) {
    if (!l.enabled) continue;
    if (l.kind == LayerKind::Image && l.asset && !l.asset->empty())
      w.asset(AssetKind::Picture, *l.asset);
    w.mask(l.mask);
    for (const Edit& e : l.edits) w.edit(e);
  }
  return w.n;
}

// Built-in names come first, then the name is tried as a path, which must be a regular file
// allowed for its kind. The path is returned as given, not in canonical form.
std::optional<std::pair<std::string, std::filesystem::path>> resolve_asset(
    const BuiltinAssets& assets, AssetKind kind, std::string_view name) {
  if (const BuiltinAssets::List* list = list_of(assets, kind, name)) {
    if (name.empty()) {
      if (list->empty()) return std::nullopt;
      return list->front();
    }
    for (const auto& e : *list)
      if (e.first == name) return e;
  }
  if (name.empty()) return std::nullopt;
  const fs::path path{std::string(name)};
  if (!regular_file(path)) return std::nullopt;
  const fs::path c = resolved(path);
  auto chosen = [&](const std::vector<fs::path>& picked) {
    // Without the test for empty, a file that cannot be resolved would equal any pick that cannot
    // be resolved either.
    return !c.empty() && std::any_of(picked.begin(), picked.end(),
                                     [&](const fs::path& p) { return resolved(p) == c; });
  };
  // Gains have one more source than patches: the listed export results, accepted wherever they
  // lie.
  if (kind == AssetKind::Gain && chosen(assets.export_results))
    return std::pair(std::string(name), path);
  const bool in_results = !assets.results_dir.empty() && inside(path, assets.results_dir);
  if (kind == AssetKind::Gain || kind == AssetKind::Patch) {
    if (!in_results) return std::nullopt;
  } else if (kind == AssetKind::Picture) {
    // Object masks the program computes into its AI results folder, or a pick.
    if (!in_results && !chosen(assets.chosen_pictures)) return std::nullopt;
  } else if (kind == AssetKind::Sky || kind == AssetKind::Lut) {
    // Skies and tables come only from the user's picks; lying in the results folder does not help
    // them.
    if (!chosen(kind == AssetKind::Sky ? assets.chosen_skies : assets.chosen_luts))
      return std::nullopt;
  } else if (!chosen(assets.chosen_profiles)) {
    return std::nullopt;
  }
  return std::pair(std::string(name), path);
}

}  // namespace quenlory::needs
