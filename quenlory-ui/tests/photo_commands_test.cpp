// Commands on the active photo over a real catalog: the eyedropper, AI map
// requests, camera profiles, the export through the save dialog and the
// first edit's mask.
#include <fstream>

#include "engine/wb.h"
#include "ui/kit/path_field.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

// Gives back what the command prints to standard output. The exit status is dropped: a command
// that cannot run gives an empty text, which then fails the caller's comparison.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

class PhotoCommands : public AppOnCatalog {
 protected:
  // Only for a parameter the edit is known to have as a number; the result of find is used without
  // a check.
  double param(const Edit& e, const char* key) { return e.params.find(key)->as_f64().value(); }
};

// The picture is one flat colour, so its first pixel gives the expected answer for every point
// sampled. The file has no as-shot temperature, and 5500 is what the solver is given instead.
TEST_F(PhotoCommands, EyedropperSolvesTheSampledColourAgainst5500K) {
  open_in_develop("warm.jpg", "-size 64x48 xc:'#c09070'");
  const LinearImage& img = *app->active_image->second;
  EXPECT_FALSE(img.as_shot_kelvin);
  const float* px = img.pixels.data();
  const auto expected = wb::solve_balance({px[0], px[1], px[2]}, 5500);
  ASSERT_TRUE(expected);
  const size_t steps = app->undo_trail.steps.size();
  // The points include both far edges, where 1.0 would fall just past the last pixel, and one
  // outside the picture. All have to land on a real pixel. The single edit is reused each time, so
  // the count stays at one.
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.5f}, {-0.5f, 0.3f}}) {
    app->sample_wb_at(x, y);
    ASSERT_EQ(app->recipe.edits.size(), 1u);
    const Edit& e = app->recipe.edits.front();
    EXPECT_EQ(e.tool, "balance");
    EXPECT_EQ(e.params.size(), 2u);
    EXPECT_NEAR(param(e, "temp"), expected->first, 0.2) << x << "," << y;
    EXPECT_NEAR(param(e, "tint"), expected->second, 0.2);
  }
  EXPECT_EQ(app->status, "Sampled neutral white balance");
  EXPECT_EQ(app->undo_trail.steps.size(), steps + 1);  // the same colour again changes nothing
  EXPECT_EQ(app->undo_trail.steps.back().label, "White Balance Eyedropper");

  // With two balance edits the first is changed and switched on.
  ParamMap zero;
  zero.set("temp", 0);
  // Neither edit has a tint and the first is off, so sampling has to fill in the missing value,
  // switch that edit on and leave the second alone.
  app->recipe.edits = {Edit::make("balance", zero), Edit::make("balance", zero)};
  app->recipe.edits[0].enabled = false;
  app->sample_wb_at(0.5f, 0.5f);
  EXPECT_TRUE(app->recipe.edits[0].enabled);
  EXPECT_NEAR(param(app->recipe.edits[0], "temp"), expected->first, 0.2);
  EXPECT_EQ(param(app->recipe.edits[1], "temp"), 0.0);
}

TEST_F(PhotoCommands, EyedropperRefusesBlackAndTheCoachKeepsItsMemoryPerPhoto) {
  open_in_develop("black.png", "-size 32x32 xc:black");
  app->sample_wb_at(0.5f, 0.5f);
  EXPECT_EQ(app->status, "Pick a gray that is neither black nor clipped");
  EXPECT_TRUE(app->recipe.edits.empty());
  app->refresh_coach();  // nothing rendered yet: stays pending
  EXPECT_TRUE(app->coach_pending);
  // The coach needs a rendered picture; after this the same call goes through.
  app->render_gpu_with();
  app->coach_memory["seen"] = "1";
  app->coach_memory_photo = app->active_photo;
  app->refresh_coach();
  EXPECT_FALSE(app->coach_pending);
  EXPECT_EQ(app->coach_memory.count("seen"), 1u);
  // An id other than the open photo's makes the memory belong to another photo. The refresh then
  // empties it and ties it to the open one, whereas the matching id above kept the "seen" entry.
  app->coach_memory_photo = 999;
  app->refresh_coach();
  EXPECT_TRUE(app->coach_memory.empty());
  EXPECT_EQ(app->coach_memory_photo, app->active_photo);
}

TEST_F(PhotoCommands, TwoChangesNeedingTheSkyStartOneWorkerAndAFailureIsToldOnce) {
  open_in_develop("sky.jpg", "-size 64x48 gradient:'#4080ff-#208020'");
  MaskNode node;
  node.id = new_id();
  node.name = "Sky";
  node.shape.v = MaskShape::Ai{Aux::Sky};
  Edit e = Edit::make("light", {});
  e.mask = Mask{};
  e.mask->nodes.push_back(node);
  app->recipe.edits = {e};
  // The mask needs a sky map, so the first change asks for it. The second change comes while that
  // request is still pending, and the set keeps a single entry.
  app->mark_recipe_changed("Mask: sky");
  app->recipe.edits.front().params.set("exposure", 0.5);
  app->mark_recipe_changed("Light: exposure");
  EXPECT_EQ(app->aux_pending, std::set<Aux>{Aux::Sky});
  EXPECT_EQ(app->busy_note, "Finding sky\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return app->aux_pending.empty(); }));
  EXPECT_TRUE(app->busy_note.empty());
  EXPECT_EQ(app->aux_failed, std::set<Aux>{Aux::Sky});
  EXPECT_EQ(app->status.rfind("Sky map unavailable: ", 0), 0u) << app->status;
  app->status.clear();
  // The failed map is remembered in aux_failed, so another change to the same masked edit does not
  // ask for it again.
  app->recipe.edits.front().params.set("exposure", 0.8);
  app->mark_recipe_changed("Light: exposure");
  EXPECT_TRUE(app->aux_pending.empty());
  EXPECT_TRUE(app->busy_note.empty());
}

TEST_F(PhotoCommands, CameraProfilesRefusedOrApplied) {
  open_in_develop("p.jpg", "-size 32x32 xc:gray");
  std::optional<fs::path> answer;
  FileDialogRequest asked;
  // Both variables are captured by reference: assigning a new path to "answer" changes what the
  // next dialog returns, and "asked" keeps the last request.
  app->file_dialog = [&](const FileDialogRequest& r) {
    asked = r;
    return answer;
  };
  const Recipe before = app->recipe;
  // These two bytes cannot occur in UTF-8. The file is never created, so the name alone brings the
  // refusal, and the message shows a replacement character for each bad byte.
  answer = fs::path("/tmp/\xff\xfeprofile.dcp");
  app->import_dcp_profile();
  EXPECT_EQ(asked.title, "Import camera profile (.dcp)");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].second, "dcp");
  EXPECT_EQ(app->status,
            "Could not read /tmp/\xEF\xBF\xBD\xEF\xBF\xBDprofile.dcp: the file name is "
            "not valid UTF-8");
  EXPECT_EQ(app->recipe, before);
  EXPECT_TRUE(app->busy_note.empty());

  answer = dir / "junk.dcp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // import reads it.
  std::ofstream(*answer) << "this is no profile";
  app->import_dcp_profile();
  EXPECT_EQ(app->status,
            "Could not read " + answer->string() +
                ": unsupported format: this file is not a valid DNG Camera Profile (.dcp)");
  EXPECT_EQ(app->recipe, before);
  // Both refusals left no undo step, so the single step expected further down belongs to the
  // profile that was applied.
  EXPECT_TRUE(app->undo_trail.steps.empty());

  // Byte order, magic, one directory entry: ProfileName "Studio".
  const std::string dcp = std::string("IIRC\x08\x00\x00\x00", 8) + std::string("\x01\x00", 2) +
                          std::string("\xF8\xC6\x02\x00\x07\x00\x00\x00\x1A\x00\x00\x00", 12) +
                          std::string("\x00\x00\x00\x00", 4) + std::string("Studio\0", 7);
  answer = dir / "studio.dcp";
  // Binary mode and the explicit length of each piece keep the zero bytes; a literal without a
  // length would end at its first one.
  std::ofstream(*answer, std::ios::binary) << dcp;
  app->import_dcp_profile();
  EXPECT_EQ(app->status, "Applied camera profile \xE2\x80\x9CStudio\xE2\x80\x9D.");
  // The name comes from inside the profile, with its capital, and not from the file name; the
  // asset is the path.
  EXPECT_EQ(app->recipe.profileName, "Studio");
  EXPECT_EQ(app->recipe.profileAsset, answer->string());
  EXPECT_EQ(app->assets.chosen_profiles, std::vector<fs::path>{*answer});
  ASSERT_EQ(app->undo_trail.steps.size(), 1u);
  EXPECT_EQ(app->undo_trail.steps[0].label, "Profile (.dcp): Studio");
}

TEST_F(PhotoCommands, ExportThroughTheSaveDialogWritesTheFullSizeFile) {
  open_in_develop("big.png", "-size 640x400 gradient:'#ff0000-#0000ff'");
  FileDialogRequest asked;
  const fs::path out = dir / "chosen" / "big-export.jpg";
  fs::create_directories(out.parent_path());
  app->file_dialog = [&](const FileDialogRequest& r) {
    asked = r;
    return std::optional<fs::path>(out);
  };
  app->export_active_photo();
  EXPECT_EQ(asked.kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(asked.proposed_name, "big.jpg");
  EXPECT_EQ(app->status, "Exporting at full resolution\xE2\x80\xA6 see Tasks");
  ASSERT_EQ(app->jobs.size(), 1u);
  EXPECT_EQ(app->jobs[0].title, "Export 1 photo as JPG");
  // The export runs in the background. Waiting for done() alone is not enough, because the closing
  // status is checked next and the job also has to be reported.
  ASSERT_TRUE(drain_until([&] { return app->jobs[0].done() && app->unreported_jobs.empty(); }));
  EXPECT_EQ(app->status, "Exported big-export.jpg");
  // The file itself is asked for its format and size, so an export that was scaled down or only
  // named .jpg would fail.
  EXPECT_EQ(run("identify -format '%m %wx%h' '" + out.string() + "'"), "JPEG 640x400");

  // A name template that cannot be expanded is said and nothing is asked.
  asked = {};
  app->export_opts.name_template = "{nope";
  app->export_active_photo();
  EXPECT_TRUE(asked.title.empty());
  EXPECT_FALSE(app->status.empty());
  EXPECT_EQ(app->jobs.size(), 1u);
}

TEST_F(PhotoCommands, WithoutZenityThePathFieldAsks) {
  open_in_develop("field.png", "-size 48x32 xc:'#204080'");
  // Copied into a string, because the pointer from getenv may no longer hold once setenv replaces
  // the value.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir / "no-programs").c_str(), 1);
  EXPECT_FALSE(file_dialogs::zenity_available());
  app->export_active_photo();
  // PATH has to be back before the end of the test, where identify is started through the shell.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(app->path_field);
  EXPECT_EQ(app->path_field->text, "field.jpg");
  // No job may start until the path is confirmed.
  EXPECT_TRUE(app->jobs.empty());
  app->path_field->text = dir.string();  // a folder: the proposed name goes into it
  path_field::confirm(*app);
  EXPECT_FALSE(app->path_field);
  ASSERT_EQ(app->jobs.size(), 1u);
  ASSERT_TRUE(drain_until([&] { return app->jobs[0].done() && app->unreported_jobs.empty(); }));
  EXPECT_EQ(run("identify -format '%m %wx%h' '" + (dir / "field.jpg").string() + "'"),
            "JPEG 48x32");
  // Each argument is its own entry, so the space in "a b.jpg" needs no quoting.
  EXPECT_EQ(file_dialogs::zenity_arguments(
                {FileDialogRequest::Kind::Save, "Export Photo", "a b.jpg", {}}),
            (std::vector<std::string>{"--file-selection", "--title=Export Photo", "--save",
                                      "--confirm-overwrite", "--filename=a b.jpg"}));
}

TEST_F(PhotoCommands, AVideoAsksForAFolderOnly) {
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -f lavfi -i color=c=red:s=64x48:d=1 -pix_fmt yuv420p '" +
                   (dir / "pics" / "clip.mp4").string() + "'")
                      .c_str()),
      0);
  o.import_folder = (dir / "pics").string();
  build();
  // A list rather than the last request, so that a second question, such as one for a file name,
  // would be noticed.
  std::vector<FileDialogRequest> asked;
  app->file_dialog = [&](const FileDialogRequest& r) {
    asked.push_back(r);
    // The empty answer stands for a cancelled dialog, after which no job may exist.
    return std::optional<fs::path>();
  };
  app->export_active_photo();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::Folder);
  EXPECT_EQ(asked[0].title, "Export video (MP4) to folder");
  EXPECT_TRUE(app->jobs.empty());
}

TEST_F(PhotoCommands, FirstEditMaskOnAnEmptyRecipe) {
  open_in_develop("m.jpg", "-size 16x16 xc:gray");
  MaskShape linear;
  linear.v = MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.72f}};
  // There is no edit to carry the mask, so a light edit with exposure 0.8 is made for it, and the
  // mask's name goes to both the node and the undo step.
  app->add_mask_to_first_edit("Linear", linear);
  ASSERT_EQ(app->recipe.edits.size(), 1u);
  const Edit& e = app->recipe.edits.front();
  EXPECT_EQ(e.tool, "light");
  EXPECT_DOUBLE_EQ(param(e, "exposure"), 0.8);
  ASSERT_TRUE(e.mask);
  ASSERT_EQ(e.mask->nodes.size(), 1u);
  EXPECT_EQ(e.mask->nodes[0].name, "Linear");
  EXPECT_EQ(e.mask->nodes[0].id.size(), 7u);
  EXPECT_EQ(app->undo_trail.steps.back().label, "Mask: Linear");
}

}  // namespace
}  // namespace quenlory
