// Layered PSD from the develop screen: a picture layer added in the Layers
// panel and a masked adjustment layer, exported by the built executable's
// `cli export` and read back by ImageMagick.
#include "shell_helpers.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/develop/layers_ui.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_shell::run;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class PsdFromDevelop : public test_ui::AppOnCatalog {};

TEST_F(PsdFromDevelop, PictureAndMaskedAdjustmentLayers) {
  picture("grey.png", "-size 64x48 xc:'rgb(128,128,128)'");
  // A stamp, opaque red on its left half and transparent on the right.
  const fs::path stamp = dir / "stamp.png";
  run("convert -size 64x48 xc:none -fill red -draw 'rectangle 0,0 31,47' " + q(stamp));
  ASSERT_TRUE(fs::exists(stamp));
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  build();
  ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  app->file_dialog = [&](const FileDialogRequest&) { return std::optional<fs::path>(stamp); };
  edit_panels::add_picture_layer(*app);
  edit_panels::add_adjustment_layer(*app);
  ASSERT_EQ(app->recipe.layers.size(), 2u);
  edit_panels::layer_action(*app, {layers_ui::LayerActionKind::AddMask, 1, ""});
  Layer& adjust = app->recipe.layers[1];
  ASSERT_TRUE(adjust.mask);
  MaskNode node;
  node.id = new_id();
  node.name = "Radial";
  node.shape.v = MaskShape::Radial{{0.75f, 0.5f}, {0.2f, 0.3f}, 0, 0};
  adjust.mask->nodes.push_back(node);
  ParamMap light;
  light.set("exposure", 1.0);
  adjust.edits.push_back(Edit::make("light", light));
  app->mark_recipe_changed("Mask: radial");

  const std::string cli = std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                          q(o.catalog) + " --models " + q(o.models_dir) + " cli ";
  const std::string id = std::to_string(*app->active_photo);
  const fs::path out = dir / "layers.psd";
  const std::string said = run(cli + "export " + id + " " + q(out) + " 2>&1");
  ASSERT_TRUE(fs::exists(out)) << said;
  EXPECT_EQ(run("identify -format '%l\\n' " + q(out)), "\nBackground\nstamp\nAdjustment 1\n");
  const auto alpha = [&](int layer, int x, int y) {
    return run("convert " + q(out.string() + "[" + std::to_string(layer) + "]") +
               " -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
               "}.a+0.5)]' info:");
  };
  // Placed at half size in the middle: its red half covers x 16 to 31.
  EXPECT_EQ(alpha(2, 24, 24), "255");
  EXPECT_EQ(alpha(2, 40, 24), "0");    // its transparent half
  EXPECT_EQ(alpha(2, 4, 24), "0");     // outside the picture
  EXPECT_EQ(alpha(3, 48, 24), "255");  // inside the radial mask
  EXPECT_EQ(alpha(3, 4, 4), "0");      // outside it

  for (Layer& l : app->recipe.layers) l.enabled = false;
  app->mark_recipe_changed("Layers hidden");
  const fs::path flat = dir / "flat.psd";
  run(cli + "export " + id + " " + q(flat));
  EXPECT_EQ(run("identify -format '%wx%h\\n' " + q(flat)), "64x48\n");
}

}  // namespace
}  // namespace quenlory
