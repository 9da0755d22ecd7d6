// Which pass draws a single-pass tool.
#pragma once

#include <string_view>

namespace quenlory::shaders::tools {

struct ToolPass {
  std::string_view pass;  // "copy" for an id no pass draws
  std::string_view body;  // empty while the pass's shader file does not exist
};

// Exact match on the tool id.
ToolPass shader_for_tool(std::string_view tool);

}  // namespace quenlory::shaders::tools
