// The agent tools by name, with the hidden aliases.
#include "app/cli_recipe.h"
#include "app/mcp.h"

namespace quenlory::mcp_tools {

ToolReply call_tool(const std::filesystem::path& catalog, std::string_view name,
                    const JsonValue& arguments) {
  (void)catalog;
  (void)arguments;
  if (name == "list_presets") return {ToolReply::Value{app_tools::list_presets()}};
  return {ToolReply::NoSuchTool{}};
}

}  // namespace quenlory::mcp_tools
