// Recursive-descent JSON reading with a nesting limit; strings decoded with
// their escapes, numbers kept as doubles with an integer flag.
#include "video_json.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace quenlory::video {
namespace {

// Builds a tree of Json nodes in one left-to-right pass. parse_json starts value() at the root;
// value() calls itself for members and elements and string() for keys and texts, all sharing the
// cursor i into the borrowed view. A false return from any of them ends the whole parse, so a
// half-filled tree never reaches the caller.
constexpr int kMaxDepth = 64;

struct Parser {
  std::string_view s;
  size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool lit(std::string_view w) {
    // Near the end substr gives a shorter piece, which cannot match. The cursor moves only on a
    // match, so callers can try one word after another.
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  static void utf8(std::string& out, uint32_t c) {
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)),
          out += char(0x80 | (c & 0x3F));
    else
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)),
          out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
  }
  bool hex4(uint32_t& v) {
    if (i + 4 > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + 4, v, 16);
    // from_chars stops at the first non-hex character, so the end pointer must show that all four
    // were read: 12G4 stops after two and fails.
    if (ec != std::errc() || p != s.data() + i + 4) return false;
    i += 4;
    return true;
  }
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
      const char c = s[i++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      const char e = s[i++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t c1;
          if (!hex4(c1)) return false;
          // A high surrogate is joined with the low one from a second escape: D83D then DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes
          // U+FFFD.
          if (c1 >= 0xD800 && c1 < 0xDC00 && lit("\\u")) {
            uint32_t c2;
            if (!hex4(c2)) return false;
            c1 = (c2 >= 0xDC00 && c2 < 0xE000) ? 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00)
                                               : 0xFFFD;
          } else if (c1 >= 0xD800 && c1 < 0xE000) {
            c1 = 0xFFFD;
          }
          utf8(out, c1);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool value(Json& v, int depth) {
    // The root is depth 0, so 65 nested arrays parse, but a value inside the innermost fails. This
    // bounds the recursion on the call stack.
    if (depth > kMaxDepth) return false;
    ws();
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++i;
      ws();
      if (i < s.size() && s[i] == '}') return ++i, true;
      for (;;) {
        ws();
        std::string key;
        if (!string(key)) return false;
        ws();
        if (i >= s.size() || s[i++] != ':') return false;
        Json m;
        if (!value(m, depth + 1)) return false;
        v.keys.push_back(std::move(key));
        v.values.push_back(std::move(m));
        ws();
        // After a comma the next pass demands a quoted key, so {"a":1,} fails.
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') return ++i, true;
        return false;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++i;
      ws();
      if (i < s.size() && s[i] == ']') return ++i, true;
      for (;;) {
        Json item;
        if (!value(item, depth + 1)) return false;
        v.items.push_back(std::move(item));
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') return ++i, true;
        return false;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      return string(v.text);
    }
    if (lit("true")) return v.kind = Json::Kind::Bool, v.boolean = true, true;
    // boolean keeps its default here, as kind does for null below, so v must arrive freshly
    // constructed.
    if (lit("false")) return v.kind = Json::Kind::Bool, true;
    if (lit("null")) return true;
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    bool digits = false, integer = true;
    // Only gathers characters a number may contain; strtod judges their order. For 1-2 it stops
    // after the 1, and the end check rejects the rest.
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' ||
                            s[i] == 'E' || s[i] == '+' || s[i] == '-')) {
      if (s[i] >= '0' && s[i] <= '9')
        digits = true;
      else
        integer = false;
      ++i;
    }
    if (!digits) return false;
    const std::string num(s.substr(start, i - start));
    char* end = nullptr;
    v.number = std::strtod(num.c_str(), &end);
    if (end != num.c_str() + num.size()) return false;
    v.kind = Json::Kind::Number;
    v.integer = integer;
    return true;
  }
};

}  // namespace

const Json* Json::get(std::string_view key) const {
  // With duplicate keys the first wins. The pointer reaches into values, so it lasts only while
  // this node is neither changed nor destroyed.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &values[i];
  return nullptr;
}

std::optional<Json> parse_json(std::string_view text) {
  Parser p{text};
  Json v;
  if (!p.value(v, 0)) return std::nullopt;
  p.ws();
  if (p.i != text.size()) return std::nullopt;
  return v;
}

}  // namespace quenlory::video
