// JSON-RPC framing and methods of the agent server.
#include "app/mcp.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <csignal>
#include <cstdio>

#include "contract/utf8.h"
#include "catalog/catalog.h"

namespace quenlory::mcp {

namespace {

// Answers JSON-RPC messages read line by line from standard input. serve checks that the catalog
// allows agents, then passes each line to handle_message, which gives one reply or none, and
// writes a reply as a single line on standard output. Tool calls go on to mcp_tools::call_tool. A
// tool that fails still yields a normal result marked isError, while protocol faults such as an
// unknown method become error replies.
constexpr std::string_view kInstructions =
    "Photo library and RAW editor. Edits are recipes; original files are never changed.";

JsonValue error_reply(JsonValue id, int code, std::string message) {
  return JsonObject{{"error", JsonObject{{"code", code}, {"message", std::move(message)}}},
                    {"id", std::move(id)},
                    {"jsonrpc", "2.0"}};
}

// Unicode white space trimmed from both ends (the text is valid UTF-8).
std::string_view trim_unicode(std::string_view s) {
  auto space_at_start = [&](size_t& len) {
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s.data(), i, int32_t(s.size()), c);
    // U8_NEXT moves i past one code point, so len is its size in bytes: 1 for a space, 3 for
    // U+3000.
    len = size_t(i);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  size_t len = 0;
  while (!s.empty() && space_at_start(len)) s.remove_prefix(len);
  while (!s.empty()) {
    int32_t i = int32_t(s.size());
    UChar32 c;
    // U8_PREV moves i back to the start of the last code point, so cutting at i removes it whole.
    U8_PREV(s.data(), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    s = s.substr(0, size_t(i));
  }
  return s;
}

JsonValue text_content(std::string text, bool is_error) {
  JsonObject result{
      {"content", JsonValue::Array{JsonObject{{"text", std::move(text)}, {"type", "text"}}}}};
  // The mark is set only on failures; a successful result carries just its content.
  if (is_error) result.set("isError", true);
  return result;
}

JsonValue initialize_result(const JsonValue& params) {
  std::string_view asked;
  if (const JsonValue* v = params.find("protocolVersion"); v && v->is_string())
    asked = *v->as_string();
  // The first listed version is the answer unless the client asked for another one in the list. A
  // missing or non-string version leaves asked empty and gets the same default.
  std::string_view answered = kProtocolVersions[0];
  for (std::string_view v : kProtocolVersions)
    if (asked == v) answered = v;
  return JsonObject{{"capabilities", JsonObject{{"tools", JsonObject{}}}},
                    {"instructions", kInstructions},
                    {"protocolVersion", answered},
                    {"serverInfo", JsonObject{{"name", "quenlory-vesmire"}, {"version", "1.0.0"}}}};
}

}  // namespace

std::optional<JsonValue> parse_json_text(std::string_view text) {
  auto v =
      parse_json(text, JsonReadOptions{127, JsonDuplicates::KeepLast, JsonObject::Order::ByKey});
  if (!v) return std::nullopt;
  return std::move(v).value();
}

std::string write_json_text(const JsonValue& value) { return write_json(value); }

JsonValue write_reply(JsonValue id, JsonValue result) {
  return JsonObject{{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

std::optional<JsonValue> handle_message(const std::filesystem::path& catalog,
                                        std::string_view line) {
  std::string_view text = trim_unicode(line);
  // Blank lines get no reply.
  if (text.empty()) return std::nullopt;
  auto message = parse_json_text(text);
  // The id cannot be read from text that does not parse, so the reply carries null.
  if (!message) return error_reply(nullptr, -32700, "Parse error");
  const JsonObject* obj = message->as_object();
  // A JSON-RPC message without an id is a notification and must not be answered. Valid JSON that
  // is not an object is passed over in the same way.
  if (!obj || !obj->contains("id")) return std::nullopt;
  // The id is copied because each reply below moves it away, while obj, method and name still
  // point into message.
  JsonValue id = *obj->find("id");
  const JsonValue* method = obj->find("method");
  if (!method || !method->is_string()) return error_reply(std::move(id), -32600, "Invalid request");
  const JsonValue* given = obj->find("params");
  // Missing params become an empty object, so the lookups below need no separate case.
  const JsonValue params = given ? *given : JsonValue(JsonObject{});
  const std::string& name = *method->as_string();

  if (name == "ping") return write_reply(std::move(id), JsonObject{});
  if (name == "initialize") return write_reply(std::move(id), initialize_result(params));
  if (name == "tools/list")
    return write_reply(std::move(id), JsonObject{{"tools", mcp_tools::tool_list()}});
  if (name == "tools/call") {
    // A missing or non-string tool name stays empty and is still passed to call_tool.
    std::string tool;
    if (const JsonValue* n = params.find("name"); n && n->is_string()) tool = *n->as_string();
    const JsonValue* a = params.find("arguments");
    const JsonValue arguments = a ? *a : JsonValue(JsonObject{});
    ToolReply reply = mcp_tools::call_tool(catalog, tool, arguments);
    if (auto* v = std::get_if<ToolReply::Value>(&reply.outcome)) {
      // A string result is sent as it is; writing it as JSON would add quotes and escapes. Other
      // values are sent as JSON text.
      std::string text_out =
          v->value.is_string() ? *v->value.as_string() : write_json_text(v->value);
      return write_reply(std::move(id), text_content(std::move(text_out), false));
    }
    if (auto* e = std::get_if<ToolReply::Error>(&reply.outcome))
      return write_reply(std::move(id), text_content(std::move(e->text), true));
    // An outcome that is neither a value nor an error is reported as an unknown tool.
    return error_reply(std::move(id), -32602, "Unknown tool " + tool);
  }
  return error_reply(std::move(id), -32601, "Unknown method " + name);
}

}  // namespace quenlory::mcp

namespace quenlory::mcp {

// The catalog is opened in an inner block just for the permission check and released before the
// loop. Afterwards only its path is used, so the setting is not read again here while the server
// runs.
Result<void, std::string> serve(const std::filesystem::path& catalog) {
  {
    auto cat = Catalog::open(catalog);
    if (!cat) return err(cat.error().text());
    if (!cat->mcp_enabled()) return err(std::string(kAgentsRefused));
  }
  // A client that stops reading loses its replies; the server goes on.
  std::signal(SIGPIPE, SIG_IGN);
  std::string line;
  for (;;) {
    line.clear();
    int c;
    // This tells an end of input with nothing read, which stops the loop, from a last line without
    // a newline, which is still handled.
    bool got = false;
    while ((c = std::fgetc(stdin)) != EOF) {
      got = true;
      if (c == '\n') break;
      line.push_back(char(c));
    }
    if (std::ferror(stdin)) return err(std::string("reading standard input failed"));
    if (!got) break;
    // Invalid UTF-8 ends the server with an error instead of a reply, and trim_unicode relies on
    // this check.
    if (!is_valid_utf8(line)) return err(std::string("standard input is not valid UTF-8"));
    // A carriage return is removed only when a newline followed it, so CRLF input works like LF.
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    if (auto reply = handle_message(catalog, line)) {
      std::string text = write_json_text(*reply);
      text.push_back('\n');
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Standard output is often buffered when it is a pipe, so without this flush a client
      // waiting for its reply could hang.
      std::fflush(stdout);
    }
    if (c == EOF) break;
  }
  return {};
}

}  // namespace quenlory::mcp
