// What the active recipe needs to render: named assets loaded into the
// engine at once, one AI map worker per missing kind, and the import of a
// camera profile file.
#include <algorithm>
#include <cctype>
#include <thread>

#include "codecs/dcp.h"
#include "contract/utf8.h"
#include "engine/needs.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

// std::tolower is undefined for negative values, which a plain char can hold for bytes above 127,
// hence the cast.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Can be called again at little cost, since request_ai_aux skips what is there or under way. The
// maps are asked for before the engine check because computing them needs only the decoded image.
void QuenloryApp::sync_recipe_resources() {
  const RecipeNeeds needs = needs::recipe_needs(recipe);
  for (Aux kind : needs.aux) request_ai_aux(kind);
  if (needs.needs_landmarks) request_ai_aux(Aux::Landmarks);
  if (!engine) return;
  for (const auto& [kind, name] : needs.assets)
    engine->ensure_builtin_asset(assets, kind, name, aux_state);
}

// Landmarks are kept apart from the other maps and so have their own check. A kind that is pending
// or has failed is not started again while it is in either set.
void QuenloryApp::request_ai_aux(Aux kind) {
  if (kind == Aux::Landmarks && face_landmarks) return;
  if (kind != Aux::Landmarks && aux_state.maps.count(kind)) return;
  if (aux_pending.count(kind) || aux_failed.count(kind)) return;
  if (!active_image || !active_image->second) return;
  // Marked before the thread starts, so that a second call cannot launch another worker for the
  // same kind.
  aux_pending.insert(kind);
  busy_note = "Finding " + lower(aux_display_name(kind)) + "\xE2\x80\xA6";
  // The thread captures its own values and not `this`, and answers only through the channel. The
  // photo id travels with each message because the user may have moved to another photo by then.
  std::thread([tx = worker_tx, dir = ai.models_dir, kind, picture = active_image->second,
               id = active_image->first] {
    const ai::AiRuntime runtime = ai::AiRuntime::make(dir);
    if (kind == Aux::Landmarks) {
      auto faces = runtime.face_landmarks(*picture);
      if (faces)
        tx.send(LandmarksMsg{std::move(faces).value(), id});
      else
        tx.send(AuxFailedMsg{faces.error().fmt(), id, kind});
      return;
    }
    auto maps = runtime.compute_aux(kind, *picture);
    if (!maps) {
      tx.send(AuxFailedMsg{maps.error().fmt(), id, kind});
      return;
    }
    AuxMapsMsg msg;
    msg.photo_id = id;
    msg.requested = kind;
    // One run can produce more maps than the kind asked for; all are sent, and `requested` tells
    // which one was wanted.
    for (auto& [k, map] : maps.value()) msg.maps.emplace_back(k, std::move(map));
    tx.send(std::move(msg));
  }).detach();
}

void QuenloryApp::import_dcp_profile() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = "Import camera profile (.dcp)";
  request.filters = {{"DNG Camera Profile", "dcp"}};
  // The work is in apply_dcp_profile because the path may arrive later, through the path field.
  ask_file(request, [](QuenloryApp& app, const std::filesystem::path& chosen) {
    app.apply_dcp_profile(chosen);
  });
}

// Checks the name and reads the profile before touching anything, so a failure changes only the
// status line.
void QuenloryApp::apply_dcp_profile(const std::filesystem::path& chosen) {
  const std::string text = chosen.string();
  // A repaired name would point at a file that does not exist.
  if (!is_valid_utf8(text)) {
    status = "Could not read " + lossy_utf8(text) + ": the file name is not valid UTF-8";
    return;
  }
  auto profile = DcpProfile::from_file(chosen);
  if (!profile) {
    status = "Could not read " + text + ": " + profile.error().text();
    return;
  }
  // Choosing the same file again does not list it twice.
  if (std::find(assets.chosen_profiles.begin(), assets.chosen_profiles.end(), chosen) ==
      assets.chosen_profiles.end())
    assets.chosen_profiles.push_back(chosen);
  // The recipe refers to the profile by its path as text, which is why the name has to be valid
  // UTF-8.
  recipe.profileAsset = text;
  recipe.profileName = profile->profile_name;
  status = "Applied camera profile \xE2\x80\x9C" + profile->profile_name + "\xE2\x80\x9D.";
  mark_recipe_changed("Profile (.dcp): " + profile->profile_name);
}

}  // namespace quenlory
