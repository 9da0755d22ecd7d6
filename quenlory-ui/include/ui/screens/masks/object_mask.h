// Object-click masks: the clicked points of an object part, the worker that
// runs click-to-select on them and writes the mask picture, and its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/mask.h"
#include "contract/recipe.h"
#include "ui/app/worker_msg.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace object_mask {

struct ObjectPart {
  std::vector<ObjectPoint>* points;
  std::string* asset;
};
// The object part with this id in the masks of the recipe's edits, its
// layers' edits and its layers.
std::optional<ObjectPart> object_part_mut(Recipe& recipe, const std::string& id);
// A click within 0.01 of stored points replaces them.
void add_point(std::vector<ObjectPoint>& points, bool include, float x, float y);
// "n" and hex digits: the form of the ids this program makes.
bool has_id_form(const std::string& id);
// An 8-bit grey PNG written under a temporary name and renamed over `path`;
// the error text on failure.
std::optional<std::string> write_mask_png(const std::filesystem::path& path, uint32_t width,
                                          uint32_t height, const std::vector<uint8_t>& bytes);

// A click at fractions of the photo as shown: adds the point (in source
// fractions) to the selected object part and starts a worker.
void object_click(QuenloryApp& app, bool include, float x, float y);
// The worker's answer, on the UI thread.
void apply_result(QuenloryApp& app, ObjectMaskMsg& msg);

// Cursor and clicks while the object pick is armed.
void handle_object_pick(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                        const Palette& p);

}  // namespace object_mask
}  // namespace quenlory
