// Object-click masks end to end: the tiny click-to-select models on the real
// ONNX Runtime in a worker, the mask picture beside the catalog, stale and
// failed results, and the points kept in source fractions.
#include <gtest/gtest.h>

#include "engine/geometry.h"
#include "engine/readback.h"
#include "framing_fixture.h"
#include "png_picture.h"
#include "shell_helpers.h"
#include "ui/screens/masks/erase_object.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui/screens/masks/object_mask.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

using test_shell::run;

TEST(ObjectPoints, NearClicksReplaceAndIdsAreChecked) {
  std::vector<ObjectPoint> pts;
  object_mask::add_point(pts, true, 0.5f, 0.5f);
  object_mask::add_point(pts, true, 0.2f, 0.2f);
  object_mask::add_point(pts, false, 0.505f, 0.5f);  // within 0.01: replaces
  ASSERT_EQ(pts.size(), 2u);
  // The replacement goes to the end of the list rather than into the old place: the point at 0.2
  // moves up to index 0 and the new one, with label 0, is at index 1.
  EXPECT_EQ(pts[1].label, 0);
  // Coordinates are clamped to the range 0 to 1, so 1.5 becomes 1 and -1 becomes 0.
  object_mask::add_point(pts, true, 1.5f, -1);
  EXPECT_EQ(pts.back().x, 1.0f);
  EXPECT_EQ(pts.back().y, 0.0f);
  // The accepted form is a lowercase n followed by hexadecimal digits. At least one digit is
  // needed, and path characters are refused anywhere in the id.
  EXPECT_TRUE(object_mask::has_id_form("n00002a"));
  for (const char* bad : {"../../x", "n", "N12", "n12/..", "nxyz", ""})
    EXPECT_FALSE(object_mask::has_id_form(bad)) << bad;
  // A 4 × 4 mask needs 16 bytes; with 15 the size check answers with an error text.
  EXPECT_EQ(object_mask::write_mask_png("/tmp/never.png", 4, 4, std::vector<uint8_t>(15)),
            "SAM returned a mask of the wrong size");
}

// Opens one photo in the edit view with an object mask node already added, so each test can click
// straight away. The picture and the models are made before build() starts the app.
class ObjectMasks : public AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    picture("scene.png",
            "-size 400x200 xc:'#606060' -fill '#d0d0d0' -draw 'circle 100,100 100,140'");
    fs::create_directories(o.models_dir);
    for (const char* kind : {"sam_encoder", "sam_decoder"}) {
      std::string name = kind;
      // The script takes the kind with an underscore while the model file has a hyphen; index 3 is
      // that character in both names.
      name[3] = '-';
      const std::string cmd = std::string("/usr/bin/python3 '") + QUENLORY_SOURCE_DIR +
                              "/quenlory-ai/tests/tiny_models.py' " + kind + " '" +
                              (o.models_dir / (name + ".onnx")).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    // The tests read active_photo and click on the loaded picture, so both the source texture and
    // the active image must be there first.
    ASSERT_TRUE(drain_until([&] { return app->src_tex && app->active_image; }));
    // The chosen shape must be the object one, because part() reads the node's shape as
    // MaskShape::Object and std::get throws for another type.
    masks_ui::add_mask_node(*app, masks_ui::shape_choices()[6], MaskOp::Add);
    id = std::to_string(*app->active_photo);
  }
  // Looks the node up again on each call, so a test does not hold a reference into a recipe that
  // may have changed while results were drained.
  MaskShape::Object& part() {
    return std::get<MaskShape::Object>(
        (*masks_ui::mask_slot(app->recipe, *app->mask_target))->nodes.back().shape.v);
  }
  // Waits until no work is announced any more; false means that the wait ran out.
  bool settle() {
    return drain_until([&] { return app->busy_note.empty(); });
  }
  fs::path results() const { return dir / "ai-results"; }
  std::string last_label() {
    return sql("SELECT label FROM history WHERE photo = " + id + " ORDER BY id DESC LIMIT 1");
  }
  std::string id;
};

TEST_F(ObjectMasks, AClickMasksADiskUnderIt) {
  object_mask::object_click(*app, true, 0.25f, 0.5f);
  // The click only starts the work: the note is set at once, and the asset is filled in later,
  // when the worker's result is drained.
  EXPECT_EQ(app->busy_note, "Finding the object\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return !part().asset.empty(); })) << app->status;
  const fs::path asset = part().asset;
  EXPECT_EQ(asset.parent_path(), results());
  EXPECT_EQ(last_label(), "Mask: object");
  // The saved recipe has to name the mask file, not only the recipe in memory.
  EXPECT_NE(sql("SELECT json FROM recipe WHERE photo = " + id).find(asset.filename().string()),
            std::string::npos);
  EXPECT_EQ(run("identify -format '%[channels] %z' '" + asset.string() + "'"), "gray 8");
  const auto pic = test_png::read_png(asset);
  ASSERT_GT(pic.width, 0u);
  // The disk is centred on pixel 100,100 of a 400 × 200 picture, which is 0.25 by 0.5 in
  // fractions. Sampling by fraction works for whatever size the mask has.
  EXPECT_GT(pic.at(pic.width / 4, pic.height / 2).r, 200);  // under the click
  EXPECT_LT(pic.at(pic.width - 2, 2).r, 30);                // far from it
  EXPECT_TRUE(app->develop.masks.sam_cache);
  // Picking stays armed after a result, so further clicks can refine the same object.
  EXPECT_TRUE(app->develop.masks.object_pick_armed);
}

TEST_F(ObjectMasks, TwoQuickClicksApplyOnlyTheLast) {
  object_mask::object_click(*app, true, 0.25f, 0.5f);
  // Sent before anything is drained, so the first click's result is already out of date when it is
  // delivered.
  object_mask::object_click(*app, true, 0.75f, 0.5f);
  ASSERT_TRUE(drain_until([&] {
    return !part().asset.empty() && fs::directory_iterator(results()) != fs::directory_iterator() &&
           app->busy_note.empty();
  }));
  // Both workers ended; the applied picture is the one made for both points.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Drains once more after the pause, so a late result of the first click would be delivered and
  // show up in the counts below.
  app->drain_workers(ctx);
  ASSERT_EQ(part().points.size(), 2u);
  // Only the applied result may write history; a second row would mean that the outdated one was
  // applied too.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM history WHERE photo = " + id + " AND label = 'Mask: object'"),
            "1");
  size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(results())) ++files;
  EXPECT_EQ(files, 2u);  // two claimed names, never one shared
}

TEST_F(ObjectMasks, AMissingEncoderKeepsThePointsAndWritesNothing) {
  // Removed before the first click, so no cached embedding exists that could stand in for the
  // encoder.
  fs::remove(o.models_dir / "sam-encoder.onnx");
  object_mask::object_click(*app, true, 0.25f, 0.5f);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(drain_until([&] { return !app->status.empty(); }));
  EXPECT_EQ(app->status.rfind("Object mask unavailable: ", 0), 0u) << app->status;
  EXPECT_NE(app->status.find("sam-encoder.onnx"), std::string::npos);
  // The point survives the failure, while neither an asset nor a file is left behind.
  EXPECT_EQ(part().points.size(), 1u);
  EXPECT_TRUE(part().asset.empty());
  EXPECT_TRUE(!fs::exists(results()) || fs::is_empty(results()));
}

TEST_F(ObjectMasks, ForeignIdsStayInsideTheResultsFolder) {
  Mask& m = **masks_ui::mask_slot(app->recipe, *app->mask_target);
  m.nodes.back().id = "../../x";
  // The selection has to name the same id as the node, otherwise the click would not find its
  // part.
  app->develop.masks.selected_part = "../../x";
  object_mask::object_click(*app, true, 0.25f, 0.5f);
  ASSERT_TRUE(drain_until([&] { return !part().asset.empty(); })) << app->status;
  // The id from the recipe must not steer the file name: the result lands directly in the results
  // folder, with no ".." in its name.
  EXPECT_EQ(fs::path(part().asset).parent_path(), results());
  EXPECT_EQ(fs::path(part().asset).filename().string().find(".."), std::string::npos);
}

TEST_F(ObjectMasks, ResultsForAnotherPhotoAndStaleOnesAreDropped) {
  ObjectMaskMsg other;
  other.photo_id = *app->active_photo + 100;
  other.part_id = app->develop.masks.selected_part.value();
  // The outcome is a success with a path, so the foreign photo id is the reason for dropping it.
  other.outcome = std::pair{std::string("/x.png"), std::shared_ptr<const ai::SamEmbedding>()};
  object_mask::apply_result(*app, other);
  EXPECT_TRUE(part().asset.empty());
  EXPECT_FALSE(app->develop.masks.sam_cache);
  // A click on a framed photo keeps the point where the content is.
  const auto [u, v] = test_ui::frame_turned_half(*app, 0.8f, 0.3f);
  object_mask::object_click(*app, true, u, v);
  ASSERT_EQ(part().points.size(), 1u);
  EXPECT_NEAR(part().points[0].x, 0.8f, 1e-4);
  EXPECT_NEAR(part().points[0].y, 0.3f, 1e-4);
  // Lets the worker started by the click finish before the test ends.
  settle();
}

// The object picture is made on the whole photo; a framed render masks the
// same content.
TEST_F(ObjectMasks, AFramedPhotoMasksTheSameContent) {
  object_mask::object_click(*app, true, 0.9f, 0.5f);
  ASSERT_TRUE(drain_until([&] { return !part().asset.empty(); })) << app->status;
  // The asset path being set is not enough: the render takes the mask picture from aux_state, so
  // it must be loaded there first.
  ASSERT_TRUE(drain_until([&] { return app->aux_state.pictures.count(part().asset) > 0; }));
  const Mask mask = **masks_ui::mask_slot(app->recipe, *app->mask_target);
  // Renders the mask alone under the given geometry and returns its brightness, 0 to 255, at a
  // place named in source fractions, so one content point can be compared across framings.
  const auto value_at = [&](const Geometry& g, float sx, float sy) {
    Recipe r = app->recipe;
    r.geometry = g;
    RenderOptions o;
    const bool turned = g.quarter % 2 == 1;
    o.width = turned ? 100 : 400;
    o.height = 200;
    o.mask = mask;
    o.mask_overlay = true;
    o.overlay_style = 3;  // the mask alone
    GpuTex t = app->engine->render(*app->src_tex, false, r, app->aux_state, o,
                                   gpu::TextureFormat::Rgba8Unorm, false);
    auto bytes = readback::read_texture(app->engine->device, app->engine->queue, t, 4);
    EXPECT_TRUE(bytes);
    const auto [u, v] = geometry::source_to_out(g, 400, 200, sx, sy);
    // Uses the size of the texture that came back rather than the requested one, and clamps
    // because a fraction of 1 would land one pixel past the edge.
    const uint32_t x = std::min(uint32_t(u * float(t.width)), t.width - 1);
    const uint32_t y = std::min(uint32_t(v * float(t.height)), t.height - 1);
    // Four bytes per pixel; the first is red, which is enough for a gray picture.
    return int((*bytes)[(size_t(y) * t.width + x) * 4]);
  };
  Geometry framed;
  // Keeps the right half of the photo, then turns it a quarter.
  framed.crop = {0.5f, 0, 0.5f, 1};
  framed.quarter = 1;
  EXPECT_GT(value_at(Geometry{}, 0.9f, 0.5f), 200);
  EXPECT_GT(value_at(framed, 0.9f, 0.5f), 200);
  // This place lies in the half that the crop keeps, so it is visible in both renders, but away
  // from the click.
  EXPECT_LT(value_at(Geometry{}, 0.52f, 0.03f), 40);
  EXPECT_LT(value_at(framed, 0.52f, 0.03f), 40);
}

// The square starts at pixel 10,10, so side + 10 must not exceed either dimension. A side of 0
// leaves the map empty at any size.
ai::GrayMap square(uint32_t w, uint32_t h, uint32_t side) {
  ai::GrayMap m;
  m.width = w;
  m.height = h;
  m.data.assign(size_t(w) * h, 0);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) m.data[size_t(y + 10) * w + x + 10] = 255;
  return m;
}

TEST(EraseObjectStrokes, CellsFollowTheAreaAndTheThirtyPercentRule) {
  const auto hundred = erase_object::strokes_of_area(square(400, 300, 100), 0, false);
  ASSERT_FALSE(hundred.empty());
  // The stroke size is one and a half cells as a fraction of the width: 1.5 × 13 = 19.5 pixels.
  EXPECT_NEAR(hundred[0].size, 19.5f / 400, 1e-6);          // c = 13
  // The second cell spans 13 to 26, with its centre at 19.5. The first gets no stroke, as the
  // square covers only 3 × 3 of its 13 × 13 pixels.
  EXPECT_NEAR(hundred[0].points[0][0], 19.5f / 400, 1e-6);  // the second cell centre
  EXPECT_FALSE(hundred[0].erase);
  EXPECT_EQ(hundred[0].softness, 0.3f);
  const auto tiny = erase_object::strokes_of_area(square(400, 300, 7), 0, true);
  ASSERT_FALSE(tiny.empty());
  // A 7-pixel square still gets cells of 10 pixels, so 1.5 × 10 = 15. It fills 49 of the 100
  // pixels in the cell from 10 to 20, enough to be marked.
  EXPECT_NEAR(tiny[0].size, 15.0f / 400, 1e-6);  // c = 10
  EXPECT_TRUE(tiny[0].erase.value_or(false));
  ai::GrayMap full;
  full.width = full.height = 1024;
  full.data.assign(1024 * 1024, 255);
  // A full 1024-pixel map gets cells of 48 pixels: 1.5 × 48 = 72.
  EXPECT_NEAR(erase_object::strokes_of_area(full, 0, false)[0].size, 72.0f / 1024, 1e-6);
  // One 20-pixel cell samples 10 × 10 places: 30 inside is not enough, 31 is.
  ai::GrayMap cell;
  cell.width = cell.height = 20;
  cell.data.assign(400, 0);
  // Three rows with every second pixel set give 3 × 10 = 30 hits on the sampled places.
  for (uint32_t y : {0u, 2u, 4u})
    for (uint32_t x = 0; x < 20; x += 2) cell.data[y * 20 + x] = 255;
  EXPECT_TRUE(erase_object::strokes_of_area(cell, 20, false).empty());
  // Column 0 of row 6 is also a sampled place and makes the 31st hit.
  cell.data[6 * 20] = 255;
  EXPECT_EQ(erase_object::strokes_of_area(cell, 20, false).size(), 1u);
  EXPECT_TRUE(erase_object::strokes_of_area(square(4, 4, 0), 20, false).empty());
}

TEST_F(ObjectMasks, EraseClicksMarkAndTakeOutTheObject) {
  erase_object::erase_object_click(*app, 0.25f, 0.5f, false);
  ASSERT_TRUE(settle());
  ASSERT_EQ(last_label(), "Erase: object marked") << app->status;
  const std::string n =
      sql("SELECT json_array_length(json, '$.edits[#-1].params.strokes') FROM "
          "recipe WHERE photo = " +
          id);
  // The marked object is stored as brush strokes in the last edit of the recipe.
  ASSERT_GT(std::stoi(n), 0);
  // A marking stroke leaves erase unset rather than false, and the NULL reads as empty text.
  EXPECT_EQ(sql("SELECT json_extract(json, '$.edits[#-1].params.strokes[0].erase') FROM recipe "
                "WHERE photo = " +
                id),
            "");
  erase_object::erase_object_click(*app, 0.25f, 0.5f, true);  // Alt or right click
  ASSERT_TRUE(settle());
  EXPECT_EQ(last_label(), "Erase: object taken out");
  // Taking out appends strokes to the same edit, so the last stroke is checked here where the
  // first was checked above.
  EXPECT_EQ(sql("SELECT json_extract(json, '$.edits[#-1].params.strokes[#-1].erase') FROM recipe "
                "WHERE photo = " +
                id),
            "1");
  // Without the encoder the text says so and nothing changes.
  app->develop.masks.sam_cache.reset();
  // The cached embedding is dropped as well, since with it the click might not need the encoder
  // file at all.
  fs::remove(o.models_dir / "sam-encoder.onnx");
  const std::string rows = sql("SELECT COUNT(*) FROM history WHERE photo = " + id);
  erase_object::erase_object_click(*app, 0.25f, 0.5f, false);
  ASSERT_TRUE(settle());
  EXPECT_EQ(app->status.rfind("Object selection unavailable: ", 0), 0u) << app->status;
  // The same number of history rows shows that the failed click recorded no step.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM history WHERE photo = " + id), rows);
}

}  // namespace
}  // namespace quenlory
