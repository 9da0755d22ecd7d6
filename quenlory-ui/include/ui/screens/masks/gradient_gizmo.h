// The handles of a linear or radial gradient part on the photo: where they
// are, what a drag does to the shape, and the drag on the selected part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "contract/mask.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace gradient_gizmo {

enum class HandleKind : uint8_t { Start, End, Middle, Centre, Width, Height, Rotate, Edge };

struct GradientHandle {
  HandleKind kind;
  float x, y;  // photo fractions
};

// Three handles of a linear part, five of a radial one, none otherwise.
std::vector<GradientHandle> handles(const MaskShape& shape);
// The change of one handle's drag; p and d in photo fractions.
void drag(MaskShape& shape, HandleKind kind, std::array<float, 2> p, std::array<float, 2> d);
// 65 screen points of the ellipse scaled by s about the centre.
std::vector<std::array<float, 2>> ellipse_outline(float rx, float ry, float angle,
                                                  const edit::Box& photo,
                                                  std::array<float, 2> center, float s);
float disc_radius(HandleKind kind);
const char* hover_text(HandleKind kind);

// The selected gradient part of the selected mask, if any.
MaskNode* selected_gradient(QuenloryApp& app);
// A press at a screen point grabs the handle within 10 points; true when one did.
bool press(QuenloryApp& app, const edit::Box& photo, float x, float y);
// One frame of the drag: pointer at (x, y) having moved (dx, dy) on screen.
void move(QuenloryApp& app, const edit::Box& photo, float x, float y, float dx, float dy);
// The release: one undo step for the whole drag.
void release(QuenloryApp& app);

// Guides and handles of the selected gradient part.
void draw(QuenloryApp& app, const edit::Box& photo, const Palette& p);

}  // namespace gradient_gizmo
}  // namespace quenlory
