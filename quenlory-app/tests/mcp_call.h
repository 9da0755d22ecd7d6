// Calls one agent tool through the message handler, as a client would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/mcp.h"
#include "app/mcp_values.h"

namespace quenlory::testing_support {

// The text of the tool result, with "!" in front when it is an error.
inline std::string mcp_call(const std::filesystem::path& catalog, std::string_view tool,
                            std::string_view args) {
  auto reply = mcp::handle_message(catalog, R"({"id":1,"method":"tools/call","params":{"name":")" +
                                                std::string(tool) + R"(","arguments":)" +
                                                std::string(args) + "}}");
  EXPECT_TRUE(reply);
  if (!reply) return "?";
  const JsonValue* result = reply->find("result");
  if (!result) return "?" + mcp::write_json_text(*reply);
  const JsonValue* is_error = result->find("isError");
  const std::string& text = *result->find("content")->as_array()->at(0).find("text")->as_string();
  return (is_error ? "!" : "") + text;
}

}  // namespace quenlory::testing_support
