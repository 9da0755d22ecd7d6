// Test helpers that look into a converted recipe: its first edit of a tool,
// and one number of that edit (NaN when either is missing).
#pragma once

#include <cmath>
#include <string_view>

#include "contract/recipe.h"

namespace quenlory::test {

inline const Edit* find_edit(const Recipe& r, std::string_view tool) {
  for (const Edit& e : r.edits)
    if (e.tool == tool) return &e;
  return nullptr;
}

inline double param(const Recipe& r, std::string_view tool, std::string_view name) {
  const Edit* e = find_edit(r, tool);
  const JsonValue* v = e ? e->params.find(name) : nullptr;
  return v && v->as_f64() ? *v->as_f64() : NAN;
}

}  // namespace quenlory::test
