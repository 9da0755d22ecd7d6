// The photo coach: first edits suggested from a small preview, and the
// one-call form of edit commands that the agent server uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory {
struct LinearImage;
}

namespace quenlory::coach {

struct CoachSuggestion {
  std::string title;
  std::string reason;  // one sentence
  std::string tool;    // "light", "color" or "structure"
  ParamMap params;     // numbers as floats
};

// At most three suggestions from RGBA bytes, four per pixel; only every
// fourth pixel is looked at and alpha is not read.
std::vector<CoachSuggestion> analyze_photo(std::span<const std::uint8_t> rgba_bytes);
// The same on the 256-pixel display preview of a picture.
std::vector<CoachSuggestion> analyze_picture(const LinearImage& picture);

// Parses the request and applies it to the recipe. Gives the change lines,
// or the message to show when nothing was understood or nothing changed.
Result<std::vector<std::string>, std::string> apply_natural_command(Recipe& recipe,
                                                                    std::string_view text);

}  // namespace quenlory::coach
