// What the develop screen's clicks do to the application: views, crop mode
// and the crop panel's buttons, tool cards, the edits list, white balance
// and layers. The views call these; tests drive them without drawing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/tools.h"
#include "ui/screens/develop/layers_ui.h"

namespace quenlory {
struct QuenloryApp;

namespace edit {
void set_view_mode(QuenloryApp& app, uint8_t mode);
void toggle_before(QuenloryApp& app);
void fit(QuenloryApp& app);
// Runs `content` with the tools layer's edits standing in the recipe.
void with_layer_edits(QuenloryApp& app, const std::function<void()>& content);
}  // namespace edit

namespace crop_panel {
void enter_crop(QuenloryApp& app);
// Done (keep) or Cancel: Cancel puts the entry geometry back in one step.
void leave_crop(QuenloryApp& app, bool keep);
void toggle_crop(QuenloryApp& app);
// The source picture's size, none before it is uploaded.
std::optional<std::pair<uint32_t, uint32_t>> source_size(const QuenloryApp& app);
// Stores the geometry and records the step when it differs.
void store_geometry(QuenloryApp& app, const Geometry& g, const std::string& label);
void choose_ratio(QuenloryApp& app, std::string_view id);
void swap_sides(QuenloryApp& app);
void turn(QuenloryApp& app, int direction);
void flip(QuenloryApp& app, bool horizontal);
void reset(QuenloryApp& app);
void auto_level(QuenloryApp& app);
void find_suggestions(QuenloryApp& app);
void apply_suggestion(QuenloryApp& app, size_t index);
}  // namespace crop_panel

namespace edit_panels {
// A card's working copy written into the tool's edit, one step labelled
// with the tool's label (folded into one step while a drag lasts).
void apply_tool_params(QuenloryApp& app, const ToolDef& tool, ParamMap params);
void switch_tool(QuenloryApp& app, const ToolDef& tool, bool on);
void reset_tool(QuenloryApp& app, const ToolDef& tool);
// "Mask this tool": no step; the Layers tab and the status text.
void mask_tool(QuenloryApp& app, const ToolDef& tool);
void add_picture_layer(QuenloryApp& app);
void add_adjustment_layer(QuenloryApp& app);
void layer_action(QuenloryApp& app, const layers_ui::LayerAction& action);
// One step of a placing drag on the scoped picture layer, and its end.
void place_drag(QuenloryApp& app, int8_t grab, float photo_w, float photo_h, float dx, float dy,
                float from_x, float from_y);
void place_done(QuenloryApp& app);
}  // namespace edit_panels

namespace edits_list {
void toggle(QuenloryApp& app, size_t index, bool on);
void move(QuenloryApp& app, size_t from, size_t to);
void remove(QuenloryApp& app, size_t index);
void open(QuenloryApp& app, size_t index);
}  // namespace edits_list

namespace param_rows {
// A preset of the white-balance table by key, or "auto" for grey world.
void choose_wb(QuenloryApp& app, std::string_view key);
}  // namespace param_rows

}  // namespace quenlory
