// Headless pictures of the presets panel, the sync dialog, the photo menu
// and the export presets rows, checked at known colours.
#include <gtest/gtest.h>

#include <imgui.h>

#include "contract/presets.h"
#include "png_picture.h"
#include "ui/dialogs/presets/export_presets.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/dialogs/sync/photo_menu.h"
#include "ui/headless/headless.h"
#include "ui/headless/view_capture.h"
#include "ui/kit/theme.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_png::Picture;
using test_png::read_png;
namespace fs = std::filesystem;

// The colour a translucent palette colour (premultiplied) gives over `under`.
Rgba over(Rgba c, Rgba under) {
  const auto mix = [&](uint8_t top, uint8_t below) {
    return uint8_t(std::min(255, top + below * (255 - c.a) / 255));
  };
  return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b), 255};
}

bool near(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// Pixels of the colour inside [x0, x1) x [y0, y1).
int count(const Picture& pic, Rgba c, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  int n = 0;
  for (uint32_t y = y0; y < std::min(y1, pic.height); ++y)
    for (uint32_t x = x0; x < std::min(x1, pic.width); ++x) n += near(pic.at(x, y), c);
  return n;
}

// One window of `draw` filling a view of w x h, after `frames` frames.
Picture view_shot(const fs::path& out, uint32_t w, uint32_t h, int frames,
                  const std::function<void(const Palette&)>& draw) {
  auto r = headless::capture_view(
      w, h, true, frames,
      [&](const Palette& p) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(w), float(h)));
        ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
        draw(p);
        ImGui::End();
      },
      out.string());
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return read_png(test_png::keep(out));
}

class PresetShots : public test_ui::AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    picture("a.jpg", "-size 600x400 gradient:'#304050'-'#c0b090'");
    picture("b.jpg", "-size 600x400 gradient:'#503040'-'#90b0c0'");
    o.import_folder = (dir / "pics").string();
  }
  Picture shot(const std::string& name, uint8_t view,
               const std::function<void(QuenloryApp&)>& prepare) {
    o.view = view;
    const fs::path out = dir / name;
    auto r = headless::capture_screenshot(o, out.string(), 1440, 900, prepare);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return read_png(test_png::keep(out));
  }
};

TEST_F(PresetShots, PresetsPanelWithASuggestion) {
  const Palette& p = theme::dark_palette();
  const Picture pic = shot("presets.png", kEdit, [](QuenloryApp& a) {
    a.side_tab = 2;
    a.preset_state.recommend = [](const std::vector<uint8_t>&, uint32_t, uint32_t, bool, size_t) {
      return std::vector<std::string>{"golden-coast"};
    };
    a.add_user_preset(user_presets::preset_of("Evening", "My presets", Recipe{}));
  });
  ASSERT_EQ(pic.width, 1440u);
  // The suggested card's fill (colour 20) and the selected "All" pill's
  // (the same tint) in the left column.
  const Rgba tint = over(p.accent_tint, p.bg_panel);
  EXPECT_GT(count(pic, tint, 0, 36, 247, 900), 2000);
  // Ordinary cards in colour 3.
  EXPECT_GT(count(pic, p.bg_control, 0, 300, 247, 900), 2000);
}

TEST_F(PresetShots, SyncDialogButton) {
  const Palette& p = theme::dark_palette();
  const auto prepare = [](bool choose) {
    return [choose](QuenloryApp& a) {
      a.click_photo(a.photos[0].id, false, false);
      a.click_photo(a.photos[1].id, true, false);
      a.recipe.edits = {Edit{new_id(), "light", true, {{"exposure", 0.3}}, {}}};
      a.open_sync_dialog();
      if (!choose) a.sync_dialog->keys.clear();
    };
  };
  const Picture with = shot("sync.png", kLibrary, prepare(true));
  const Picture without = shot("sync-none.png", kLibrary, prepare(false));
  // The accent "Sync" button in the dialog's middle band.
  const int a = count(with, p.accent, 530, 300, 910, 620);
  const int b = count(without, p.accent, 530, 300, 910, 620);
  EXPECT_GT(a, 300);
  EXPECT_LT(b, a / 4);
}

TEST_F(PresetShots, ExportPresetPillSelected) {
  const Palette& p = theme::dark_palette();
  const Picture pic = shot("export.png", kLibrary, [](QuenloryApp& a) {
    a.export_open = true;
    a.export_opts = export_presets::builtin()[0].opts;
  });
  const Rgba tint = over(p.accent_tint, p.bg_panel);
  EXPECT_GT(count(pic, tint, 360, 120, 1080, 260), 200);
}

TEST_F(PresetShots, LightroomReportAndFavoritesNote) {
  const Palette& p = theme::dark_palette();
  const Picture pic = shot("report.png", kEdit, [](QuenloryApp& a) {
    a.side_tab = 2;
    a.preset_state.category = "Favorites";
    a.preset_state.lightroom_report =
        "Brought over 3 photos.\n\nDone in 12 ms. The .lrcat file was not changed.";
    a.click_photo(a.photos[0].id, false, false);
    a.click_photo(a.photos[1].id, true, false);
    a.settings_open = true;
  });
  // The report's "OK" pill is drawn selected: the accent tint over the control colour.
  EXPECT_GT(count(pic, over(p.accent_tint, p.bg_control), 500, 370, 600, 415), 200);
}

TEST_F(PresetShots, MetadataBlock) {
  o.view = kLibrary;
  build(false);
  app->refresh_query();
  app->click_photo(app->photos[0].id, false, false);
  app->click_photo(app->photos[1].id, true, false);
  const fs::path out = dir / "metadata.png";
  ImGui::DestroyContext(ctx);  // the capture makes its own
  ctx = ImGui::CreateContext();
  const Picture pic =
      view_shot(out, 360, 120, 2, [&](const Palette& p) { lightroom_ui::xmp_settings(*app, p); });
  // The switch is on: its teal track.
  EXPECT_GT(count(pic, theme::dark_palette().accent, 120, 30, 220, 66), 30);
}

TEST(PresetMenuShot, OpenPhotoMenu) {
  const fs::path out = fs::temp_directory_path() / ("menu-" + std::to_string(::getpid()) + ".png");
  int frame = 0;
  std::optional<PhotoAction> slot;
  const Picture pic = view_shot(out, 420, 360, 3, [&](const Palette&) {
    ImGui::Button("cell", ImVec2(80, 60));
    if (frame++ == 0) ImGui::OpenPopup("photo_menu");
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    sync::photo_context_menu(5, false, 3, slot);
  });
  // The open menu's texts stand beside the cell; nothing below it.
  const auto bright = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) n += pic.at(x, y).r > 150;
    return n;
  };
  EXPECT_GT(bright(28, 28, 160, 170), 200);
  EXPECT_EQ(bright(20, 200, 420, 360), 0);
  EXPECT_FALSE(slot);
  fs::remove(out);
}

}  // namespace
}  // namespace quenlory
