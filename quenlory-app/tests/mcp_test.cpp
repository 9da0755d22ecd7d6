/*
 * Feeds single JSON-RPC lines to the message handler and compares the replies as exact text. Most
 * cases need no catalog; the last test makes a temporary one with agents allowed, because a tool
 * that runs has to open it. The expected texts depend on the writer putting object keys in
 * alphabetical order.
 */
#include "app/mcp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace quenlory {
namespace {

// The reply line as the server writes it; "" for no reply.
std::string answer(std::string_view line) {
  // The path leads nowhere on purpose: the lines sent through here must be answered without
  // opening a catalog.
  auto reply = mcp::handle_message("/nonexistent/catalog.sqlite", line);
  return reply ? mcp::write_json_text(*reply) : "";
}

TEST(Mcp, FramingAndProtocolErrors) {
  // A message without an id gets no reply, even a tools/call, and neither does an array of
  // messages. An id of null still counts as an id and is echoed. If a key is repeated the last one
  // wins, so ids 7 and 8 give 8. Text after the first value is a parse error, answered with a null
  // id.
  struct Case {
    std::string_view line;
    std::string_view reply;
  } cases[] = {
      {"", ""},
      {" \t \xE2\x80\x83", ""},
      {"{}", ""},
      {R"({"method":"ping"})", ""},
      {R"([{"id":1,"method":"ping"}])", ""},
      {R"({"method":"tools/call","params":{"name":"list_presets"}})", ""},
      {R"({"id":1})",
       R"({"error":{"code":-32600,"message":"Invalid request"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":5})",
       R"({"error":{"code":-32600,"message":"Invalid request"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"a","method":"ping"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
      {R"({"id":7,"method":"ping","id":8})", R"({"id":8,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"method":"ping"} {})",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Unknown method Ping"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/call","params":{}})",
       R"({"error":{"code":-32602,"message":"Unknown tool "},"id":2,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.line), c.reply) << c.line;
}

TEST(Mcp, InitializeAnswersASupportedVersion) {
  // A version the server knows is echoed; an unknown one, a wrong type or null params all get
  // 2025-06-18 and no error.
  struct Case {
    std::string_view params;
    std::string_view version;
  } cases[] = {{R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
               {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
               {R"({"protocolVersion":"1999-01-01"})", "2025-06-18"},
               {R"({"protocolVersion":5})", "2025-06-18"},
               {"null", "2025-06-18"}};
  for (const Case& c : cases) {
    std::string line = R"({"id":1,"method":"initialize","params":)" + std::string(c.params) + "}";
    auto reply = mcp::handle_message("x", line);
    ASSERT_TRUE(reply);
    const JsonValue* result = reply->find("result");
    EXPECT_EQ(*result->find("protocolVersion")->as_string(), c.version);
  }
  EXPECT_EQ(
      answer(R"({"id":1,"method":"initialize"})"),
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Photo library and RAW editor. Edits are recipes; original files are never changed.","protocolVersion":"2025-06-18","serverInfo":{"name":"quenlory-vesmire","version":"1.0.0"}}})");
}

// The order matters here, since the checks below pick list_presets by index 5 and apply_preset by
// index 7.
TEST(Mcp, ToolListHasNineDescriptorsInOrder) {
  JsonValue list = mcp_tools::tool_list();
  std::vector<std::string> names;
  for (const JsonValue& d : *list.as_array()) names.push_back(*d.find("name")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"list_photos", "get_photo", "get_recipe", "set_recipe",
                                             "photo_edit", "list_presets", "import_photos",
                                             "apply_preset", "export_photo"}));
  std::string presets = mcp::write_json_text(list.as_array()->at(5));
  EXPECT_EQ(
      presets,
      R"({"annotations":{"readOnlyHint":true},"description":"The presets apply_preset accepts: id, name, group and which tools each one sets.","inputSchema":{"properties":{},"required":[],"type":"object"},"name":"list_presets"})");
  std::string strength = mcp::write_json_text(
      *list.as_array()->at(7).find("inputSchema")->find("properties")->find("strength"));
  EXPECT_EQ(strength, R"({"default":100,"maximum":150,"minimum":0,"type":"number"})");
}

TEST(Mcp, ToolResultsAreTextContent) {
  char tmpl[] = "/tmp/qmcpr-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const std::filesystem::path catalog = dir / "c.sqlite";
  {
    // The inner block closes this connection before the handler opens the same file.
    auto cat = Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(
        sql::exec(cat->conn.get(), "INSERT OR REPLACE INTO meta(key,value) VALUES('mcp','1')", {}));
  }
  auto reply_value = mcp::handle_message(
      catalog, R"({"id":3,"method":"tools/call","params":{"name":"list_presets"}})");
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // folder behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(reply_value);
  std::string reply = mcp::write_json_text(*reply_value);
  // The tool's own JSON travels as a string inside the reply, hence the escaped quotes.
  EXPECT_EQ(reply.rfind(R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"[{\"group\":)", 0),
            0u)
      << reply;
  // Success leaves the isError key out altogether, and mcp_call relies on that by testing only
  // whether the key is present.
  EXPECT_EQ(reply.find("isError"), std::string::npos);
  // Messages over stdio are separated by newlines, so a reply must stay on one line.
  EXPECT_EQ(reply.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quenlory
