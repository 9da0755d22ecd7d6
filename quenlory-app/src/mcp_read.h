// Typed readers of recipes and masks from agent JSON values, with the
// serde-style texts agents see ("missing field `x`", "invalid type: ...").
#pragma once

#include <string>

#include "contract/json.h"
#include "contract/mask.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::mcp_read {

// "null", "boolean `true`", "integer `5`", "floating point `2.0`",
// "string \"x\"", "sequence" or "map".
std::string describe(const JsonValue& v);

Result<Recipe, std::string> recipe(const JsonValue& v);
Result<Mask, std::string> mask(const JsonValue& v);
Result<MaskShape, std::string> shape(const JsonValue& v);

}  // namespace quenlory::mcp_read
