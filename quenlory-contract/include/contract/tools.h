// The tool catalogue: which tools exist, which parameters each has, and the
// operations through which the whole program reads, cleans and compares an
// edit's parameters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/json.h"
#include "contract/tools_aux.h"

namespace quenlory {

// What a data parameter holds, and so which row of the tool panel edits it.
enum class DataKind : std::uint8_t {
  Curve = 0,     // [[x, y], ...]
  Strokes = 1,   // a list of strokes
  Asset = 2,     // the name of a picture, look or stored AI result
  Point = 3,     // [x, y] in fractions of the picture
  Spots = 4,     // clone and heal spots
  Internal = 6,  // kept for the tool's own use
};

// One parameter of a tool: a tagged union of five kinds.
struct ParamDef {
  struct Num {
    double min = 0;
    double max = 0;
    double def = 0;
    double step = 1;
    std::optional<std::string> unit;  // "EV", "°", "px" or "%"
    std::string name;
    std::string label;
  };
  struct Choice {
    std::string name;
    std::string label;
    std::vector<std::string> options;
    std::string def;
  };
  struct Toggle {
    bool def = false;
    std::string name;
    std::string label;
  };
  struct Color {
    std::string name;
    std::string label;
    std::string def;  // "#" and six lower-case hexadecimal digits
  };
  struct Data {
    DataKind kind = DataKind::Internal;
    std::string name;
    std::string label;
    JsonValue def;  // copied out by default_value
  };

  std::variant<Num, Choice, Toggle, Color, Data> kind;

  // The key in a ParamMap.
  const std::string& name() const;
  // The row caption; not unique within a tool.
  const std::string& label() const;
  // A new value: numbers as floats, choices and colours as strings.
  JsonValue default_value() const;
  const Num* num() const { return std::get_if<Num>(&kind); }
};

struct ToolDef {
  std::vector<ParamDef> params;  // in the order the tool panel shows them
  std::string id;
  std::string code;  // "DEV-01"; not unique
  std::string label;
  std::vector<Aux> needs;  // the AI inputs the tool may read
  bool switched = false;   // neutral exactly when its "enabled" toggle is false
  std::uint8_t group = 0;  // index into tools::kGroupLabels

  const ParamDef* find_param(std::string_view name) const;
};

namespace tools {

inline constexpr std::array<std::string_view, 5> kGroupLabels = {"Essentials", "Landscape",
                                                                 "Portrait", "Creative", "Quality"};

// All tools in table order; built on the first call from any thread.
std::span<const ToolDef> tool_table();
// Exact byte match, no case folding or trimming.
const ToolDef* find_tool(std::string_view id);

// Every parameter of the tool at its default; empty for an unknown tool.
ParamMap defaults(std::string_view tool);
// A complete and valid map: wrong kinds and bad choices or colours fall back
// to the default, numbers are clamped to their range, foreign keys dropped.
ParamMap clean_params(std::string_view tool, const ParamMap& params);
ParamMap clean_params(std::string_view tool, const std::optional<ParamMap>& params);
// True when an edit of this tool with these parameters changes nothing.
bool is_neutral(std::string_view tool, const ParamMap& params);

// The parameter as a 32-bit float when it is a number, else the fallback.
float param_f32(const ParamMap& params, std::string_view name, float fallback);
// The parameter's text when it is a string, else the fallback; no copy.
std::string_view param_str(const ParamMap& params, std::string_view name,
                           std::string_view fallback);

}  // namespace tools
}  // namespace quenlory
