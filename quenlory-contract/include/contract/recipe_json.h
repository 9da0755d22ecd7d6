// Record by record JSON of recipes and masks: readers from parsed values
// (objects or arrays of members, repeated record keys refused when the value
// was parsed with JsonDuplicates::KeepAll), writers in declaration order, and
// key-ordered JsonValue forms for writers that build a value first.
#pragma once

#include <string>

#include "contract/json.h"
#include "contract/mask.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::recipe_json {

// The first problem of a read: a text that names the member and what was
// expected ("missing field `density`", "duplicate field `tool`", "unknown
// variant `Vivid`, expected one of `standard`, ..."), and the source offset
// of the value concerned (JsonValue::source_offset).
struct ReadError {
  std::string message;
  std::size_t offset = 0;
};

// How a read error names the value it met: "null", "boolean `true`",
// "integer `5`", "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const JsonValue& v);

Result<Recipe, ReadError> read_recipe(const JsonValue& v);
Result<Edit, ReadError> read_edit(const JsonValue& v);
Result<Layer, ReadError> read_layer(const JsonValue& v);
Result<Geometry, ReadError> read_geometry(const JsonValue& v);
// Null reads as no mask.
Result<std::optional<Mask>, ReadError> read_optional_mask(const JsonValue& v);
Result<Mask, ReadError> read_mask(const JsonValue& v);
Result<MaskShape, ReadError> read_shape(const JsonValue& v);
Result<Stroke, ReadError> read_stroke(const JsonValue& v);

// Writers in declaration order; absent optional members are left out. The
// writer's float style applies to parameter floats, 32-bit members use
// kRecipeFloat32.
void write_recipe(JsonWriter& w, const Recipe& r);
void write_edit(JsonWriter& w, const Edit& e);
void write_layer(JsonWriter& w, const Layer& l);
void write_geometry(JsonWriter& w, const Geometry& g);
void write_mask(JsonWriter& w, const Mask& m);
void write_shape(JsonWriter& w, const MaskShape& s);
void write_stroke(JsonWriter& w, const Stroke& s);

// Key-ordered values; 32-bit floats widened to 64 bits (a non-finite one is null).
JsonValue edit_value(const Edit& e);
JsonValue mask_value(const Mask& m);
JsonValue shape_value(const MaskShape& s);
JsonValue stroke_value(const Stroke& s);

// A copy whose objects, at every depth, are key-ordered with one value per
// key (the last of repeated keys).
JsonValue key_ordered(const JsonValue& v);

}  // namespace quenlory::recipe_json
