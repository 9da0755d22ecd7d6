// The agent server: JSON-RPC 2.0 over standard input and output, one message
// per line, serving the agent tools on one catalog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contract/json.h"
#include "contract/result.h"

namespace quenlory {

// The outcome of one tool call.
struct ToolReply {
  struct Value {
    JsonValue value;
  };
  struct Error {
    std::string text;
  };
  struct NoSuchTool {};
  std::variant<Value, Error, NoSuchTool> outcome;
};

namespace mcp {

// The answer when the catalog does not allow agents.
inline constexpr std::string_view kAgentsRefused =
    "Agents may not use this catalog yet. Turn on \"Allow agents (MCP)\" in the Settings of "
    "Quenlory Vesmire.";

inline constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// The reader and writer of the agent server's JSON text: one value, last of
// repeated keys kept, members in key order, 127 levels at most.
std::optional<JsonValue> parse_json_text(std::string_view text);
std::string write_json_text(const JsonValue& value);

// The success reply object {"id","jsonrpc","result"}.
JsonValue write_reply(JsonValue id, JsonValue result);

// Answers one line; none for notifications and blank lines.
std::optional<JsonValue> handle_message(const std::filesystem::path& catalog,
                                        std::string_view line);

// The serve loop of `cli mcp`: refuses a catalog that does not allow agents.
Result<void, std::string> serve(const std::filesystem::path& catalog);

}  // namespace mcp

namespace mcp_tools {

// The nine tool descriptors, in their fixed order.
JsonValue tool_list();

// {"type":"object","properties":...,"required":[...]}
JsonValue input_schema(JsonObject properties, std::initializer_list<std::string_view> required);

// Runs one tool on the catalog (the hidden aliases included).
ToolReply call_tool(const std::filesystem::path& catalog, std::string_view name,
                    const JsonValue& arguments);

}  // namespace mcp_tools
}  // namespace quenlory
