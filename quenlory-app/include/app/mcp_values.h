// Recipes and photos as the agent server's JSON values.
#pragma once

#include <string>

#include "contract/api.h"
#include "contract/json.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::mcp_values {

// Key-ordered; 32-bit members widened to the 64-bit float of the same value.
JsonValue recipe_value(const Recipe& r);
JsonValue photo_value(const Photo& p);
JsonValue photo_summary(const Photo& p);

// Strict typed reading; the text of the first problem.
Result<Recipe, std::string> recipe_from_value(const JsonValue& v);

// One element of set_recipe's "edits": tool, params, enabled and mask.
Result<Edit, std::string> edit_from_entry(const JsonValue& entry);

}  // namespace quenlory::mcp_values
