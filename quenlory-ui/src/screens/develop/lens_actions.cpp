// The lens card's actions: writing amounts into the first lens edit, the
// profile match and note, and the fringe measurement on its own thread.
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include "ai/autoca.h"
#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/screens/develop/lens_ui.h"

namespace quenlory {
namespace {

// Fills the lens edit from a matched profile or from measured color fringes, both through
// set_lens_params. The measurement runs on a detached thread that reports back with a FringeMsg
// through worker_tx, and fringe_result finishes the job. busy_note is set when the thread starts
// and marks the measurement as running until the result arrives or the start fails.
std::string shortest(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0);
  return std::string(buf, r.ptr);
}

std::string one_decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  // Whole numbers lose their decimal: 50.0 gives "50", while 2.8 stays "2.8".
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

}  // namespace

void QuenloryApp::set_lens_params(const std::array<std::pair<std::string, double>, 2>& pairs,
                                  const std::string& label) {
  auto it = std::find_if(recipe.edits.begin(), recipe.edits.end(),
                         [](const Edit& e) { return e.tool == "lens"; });
  if (it == recipe.edits.end()) {
    recipe.edits.push_back(Edit::make("lens", tools::defaults("lens")));
    // push_back may move the vector's storage, so the iterator is taken again.
    it = std::prev(recipe.edits.end());
  }
  it->enabled = true;
  // JSON has no NaN or infinity, so such an amount is stored as null.
  for (const auto& [name, v] : pairs)
    it->params.set(name, std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr));
  mark_recipe_changed(label);
}

void QuenloryApp::auto_fringe() {
  if (!active_image || !active_image->second) return;
  // The thread gets its own copies of the picture handle and photo id, because active_image can
  // change while it runs.
  SharedImage picture = active_image->second;
  const int64_t photo = active_image->first;
  busy_note = "Measuring color fringes\xE2\x80\xA6";
  try {
    std::thread([picture, photo, tx = worker_tx] {
      const auto est = ai::autoca::auto_ca_image(*picture);
      tx.send(FringeMsg{photo, est.red, est.blue, est.confidence});
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread no message will come to clear the note.
    busy_note.clear();
    status = std::string("Auto fringe failed: ") + e.what();
  }
}

namespace lens_ui {

std::string profile_note(const lensfun::LensMatch& m) {
  std::string aperture = m.aperture ? " f/" + one_decimal(*m.aperture) : "";
  return "Lensfun: " + m.model + " (" + one_decimal(m.focal) + "mm" + aperture + "): distortion " +
         shortest(m.distortion) + ", vignetting " + shortest(m.vignetting) + ".";
}

const std::optional<lensfun::LensMatch>& active_match(QuenloryApp& app) {
  auto& cached = app.develop.lens_match;
  const Photo* rec = app.active_record();
  const std::optional<int64_t> id = rec ? std::optional<int64_t>(rec->id) : std::nullopt;
  // The outer optional means nothing was looked up yet. A failed match and the case of no photo
  // are cached too, so drawing the rows does not repeat the search each frame.
  if (!cached || cached->first != id) {
    std::optional<lensfun::LensMatch> match;
    if (rec) match = lensfun::match_lens_profile(rec->camera, rec->lens, rec->focal, rec->aperture);
    cached.emplace(id, std::move(match));
  }
  return cached->second;
}

void apply_profile(QuenloryApp& app, const lensfun::LensMatch& match) {
  app.set_lens_params({{{"distortion", match.distortion}, {"vignetting", match.vignetting}}},
                      "Lens profile: " + match.model);
  app.develop.lens_note = profile_note(match);
  app.status = app.develop.lens_note;
}

void fringe_result(QuenloryApp& app, const FringeMsg& m) {
  // Cleared before the photo check, so a late result for a photo no longer active still enables
  // the button again.
  app.busy_note.clear();
  if (app.active_photo != m.photo_id) return;
  if (m.confidence < 0.3f) {
    app.status = "No clear color fringes were found. Set the fringe sliders by eye.";
    return;
  }
  // Rounding -0.4 gives -0.0; adding 0.0 turns it into plain 0 for the recipe and the status text.
  const double red = std::round(double(m.red)) + 0.0, blue = std::round(double(m.blue)) + 0.0;
  app.set_lens_params({{{"caRed", red}, {"caBlue", blue}}}, "Lens: fringes fixed");
  app.status =
      "Fringes measured: red / cyan " + shortest(red) + ", blue / yellow " + shortest(blue) + ".";
}

}  // namespace lens_ui
}  // namespace quenlory
