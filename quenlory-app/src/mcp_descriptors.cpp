// The agent tools as tools/list advertises them.
#include "app/mcp.h"

namespace quenlory::mcp_tools {

namespace {

// Builds the JSON that tells an agent which tools exist and what arguments they take. tool_list
// puts together one descriptor per tool, using input_schema for the argument object and small
// helpers for repeated property shapes. The schemas only advertise: ranges, defaults and required
// names are neither checked nor applied here, so they must be kept in step with the code that runs
// the tools.
JsonValue photo_id() {
  return JsonObject{{"description", "Photo id from list_photos"}, {"type", "integer"}};
}

JsonValue typed(std::string_view type) { return JsonObject{{"type", type}}; }

JsonValue descriptor(std::string_view name, std::string_view description, bool read_only,
                     JsonValue schema) {
  JsonObject annotations;
  // Exactly one hint is set. The Model Context Protocol treats a missing destructiveHint as true,
  // so tools that write have to say false explicitly or clients may take them for destructive.
  if (read_only)
    annotations.set("readOnlyHint", true);
  else
    annotations.set("destructiveHint", false);
  return JsonObject{{"annotations", std::move(annotations)},
                    {"description", description},
                    {"inputSchema", std::move(schema)},
                    {"name", name}};
}

}  // namespace

// The required names are listed apart from the properties and are not compared with them, so
// renaming a property means changing both. An empty list still writes "required" as an empty
// array.
JsonValue input_schema(JsonObject properties, std::initializer_list<std::string_view> required) {
  JsonValue::Array names;
  for (std::string_view r : required) names.emplace_back(r);
  return JsonObject{
      {"properties", std::move(properties)}, {"required", std::move(names)}, {"type", "object"}};
}

// Tools appear in the order they are pushed here. The list is built anew on each call.
JsonValue tool_list() {
  JsonValue::Array list;
  // No argument is required, so a bare call lists photos without filters. limit and offset work as
  // pages: with the default limit of 50, an offset of 100 starts the third page.
  list.push_back(descriptor(
      "list_photos", "List photos of the catalog.", true,
      input_schema(
          JsonObject{
              {"text", JsonObject{{"description", "Words in name, keywords or camera"},
                                  {"type", "string"}}},
              {"rating", JsonObject{{"maximum", 5}, {"minimum", 1}, {"type", "integer"}}},
              {"edited", typed("boolean")},
              {"limit",
               JsonObject{{"default", 50}, {"maximum", 1000}, {"minimum", 1}, {"type", "integer"}}},
              {"offset", JsonObject{{"minimum", 0}, {"type", "integer"}}}},
          {})));
  // The id is the only argument and is required; its description sends the agent to list_photos
  // first.
  list.push_back(descriptor("get_photo", "All details of one photo.", true,
                            input_schema(JsonObject{{"id", photo_id()}}, {"id"})));
  list.push_back(descriptor("get_recipe", "The edits of a photo as JSON.", true,
                            input_schema(JsonObject{{"id", photo_id()}}, {"id"})));
  // This replaces the whole edit list, so an agent that wants to keep edits has to send them back,
  // which is why the recipe has the same shape as get_recipe returns. To change one tool,
  // photo_edit needs less.
  list.push_back(descriptor(
      "set_recipe",
      "Replace the edits of a photo. The original file is never changed and every step stays in "
      "the history. Each edit is {\"tool\",\"params\"}.",
      false,
      input_schema(
          JsonObject{{"id", photo_id()},
                     {"recipe",
                      JsonObject{{"description",
                                  "Same shape as get_recipe returns; only \"edits\" is required"},
                                 {"type", "object"}}}},
          {"id", "recipe"})));
  // Only the id is marked as required because there are two ways to call this: a tool with its
  // params, or a plain-language command. The schema does not express that choice, so the
  // description has to.
  list.push_back(descriptor(
      "photo_edit",
      "Set one tool's values (updating that tool if it is already there) or run a plain-language "
      "command such as \"brighter, warmer\".",
      false,
      input_schema(JsonObject{{"id", photo_id()},
                              {"tool", typed("string")},
                              {"params", typed("object")},
                              {"command", typed("string")}},
                   {"id"})));
  // This takes no arguments, so the properties are empty. Its ids and names are what apply_preset
  // expects.
  list.push_back(
      descriptor("list_presets",
                 "The presets apply_preset accepts: id, name, group and which tools each one sets.",
                 true, input_schema(JsonObject{}, {})));
  // minItems asks for at least one path. The paths are described as absolute because the agent's
  // working directory may differ from the server's.
  list.push_back(descriptor(
      "import_photos",
      "Add photo files or folders to the catalog where they are. Files already in the catalog are "
      "skipped.",
      false,
      input_schema(
          JsonObject{{"paths", JsonObject{{"description", "Absolute paths of files or folders"},
                                          {"items", typed("string")},
                                          {"minItems", 1},
                                          {"type", "array"}}}},
          {"paths"})));
  // Strength is a percentage-like number with 100 as the default, and it may go past that up to
  // 150. A strength of 0 is allowed by the schema.
  list.push_back(descriptor(
      "apply_preset", "Apply a preset by name or id.", false,
      input_schema(
          JsonObject{
              {"id", photo_id()},
              {"preset", typed("string")},
              {"strength",
               JsonObject{{"default", 100}, {"maximum", 150}, {"minimum", 0}, {"type", "number"}}}},
          {"id", "preset"})));
  // The id and the target folder are required, and the rest refines the output. One bits list
  // serves all formats, so the schema alone would let 32 through for PNG; the description tells
  // which depths go with which format. Leaving out long_edge means full size, so it has no default
  // value, only a minimum of 16. A new format has to be added to the enum and, if its depth can be
  // chosen, to the bits text.
  list.push_back(descriptor(
      "export_photo",
      "Render a photo with its edits to a new file. Existing files are never replaced.", false,
      input_schema(
          JsonObject{
              {"id", photo_id()},
              {"folder", JsonObject{{"description", "Absolute path of the target folder"},
                                    {"type", "string"}}},
              {"format", JsonObject{{"default", "jpeg"},
                                    {"enum", JsonValue::Array{"jpeg", "png", "tiff", "webp", "avif",
                                                              "jxl", "psd", "dng"}},
                                    {"type", "string"}}},
              {"bits", JsonObject{{"description",
                                   "Bits per channel: PNG / PSD / JXL 8 or 16, AVIF 8 or 16 "
                                   "(10-bit), TIFF 16 or 32 (float)"},
                                  {"enum", JsonValue::Array{8, 16, 32}},
                                  {"type", "integer"}}},
              {"quality", JsonObject{{"maximum", 100}, {"minimum", 1}, {"type", "number"}}},
              {"long_edge", JsonObject{{"description", "Long edge in px; full size when missing"},
                                       {"minimum", 16},
                                       {"type", "integer"}}},
              {"space", JsonObject{{"enum", JsonValue::Array{"srgb", "p3", "adobergb", "prophoto",
                                                             "rec2020"}},
                                   {"type", "string"}}},
              {"name",
               JsonObject{{"description", "File name without extension"}, {"type", "string"}}}},
          {"id", "folder"})));
  return JsonValue(std::move(list));
}

}  // namespace quenlory::mcp_tools
