// Expanding a name template for one photo: tokens, truncation by argument and
// the tidying of separators left around empty tokens.
#include <algorithm>
#include <string>
#include <vector>

#include "catalog/rename.h"
#include "rename/name_tokens.h"
#include "text_util.h"

namespace quenlory::rename {

namespace {

// Stands for an empty token value until the separators are tidied.
constexpr char kPlaceholder = '\x01';

bool separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_' || c == kPlaceholder; }

// The first `n` characters; a byte that is no valid UTF-8 counts as one.
std::string first_chars(std::string_view s, uint64_t n) {
  size_t i = 0;
  for (uint64_t k = 0; k < n && i < s.size(); ++k) {
    char32_t c = 0;
    const size_t len = utf8_decode(s, i, c);
    i += len ? len : 1;
  }
  return std::string(s.substr(0, i));
}

// Runs of separators that hold a placeholder vanish at either end of the
// name and shrink to their first character elsewhere.
std::string tidy_separators(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (!separator(s[i])) {
      out += s[i++];
      continue;
    }
    size_t end = i;
    while (end < s.size() && separator(s[end])) ++end;
    const std::string_view run = s.substr(i, end - i);
    if (run.find(kPlaceholder) == std::string_view::npos) {
      out += run;
    } else if (i != 0 && end != s.size() && run.front() != kPlaceholder) {
      out += run.front();
    }
    i = end;
  }
  return out;
}

std::vector<std::string_view> split_args(std::string_view rest) {
  std::vector<std::string_view> args;
  for (size_t start = 0;;) {
    const size_t colon = rest.find(':', start);
    args.push_back(rest.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return args;
    start = colon + 1;
  }
}

}  // namespace

Result<std::string, std::string> expand_name(std::string_view pattern, const Photo& photo,
                                             uint64_t index) {
  const NameSubject subject{photo, index, local_capture_time(photo)};
  std::string out;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    if (open == std::string_view::npos) break;
    out += pattern.substr(pos, open - pos);
    const size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) return err(std::string("A \"{\" has no matching \"}\"."));
    const std::string_view token = pattern.substr(open + 1, close - open - 1);
    const size_t colon = token.find(':');
    const std::string name = text::to_lower(token.substr(0, colon));
    std::vector<std::string_view> args;
    if (colon != std::string_view::npos) args = split_args(token.substr(colon + 1));
    auto value = token_value(name, args, subject);
    if (!value) {
      return err("\"{" + name +
                 "}\" is not a name token. Use {name} {date} {seq} {camera} \xE2\x80\xA6");
    }
    const uint64_t keep = args.empty() ? 0 : whole_number(args[0]).value_or(0);
    if (name != "seq" && keep > 0) *value = first_chars(*value, keep);
    out += value->empty() ? std::string(1, kPlaceholder) : *value;
    pos = close + 1;
  }
  out += pattern.substr(std::min(pos, pattern.size()));
  std::string name = safe_name(tidy_separators(out));
  if (name.empty()) return err(std::string("The name is empty. Add {name} or {seq} to it."));
  return name;
}

}  // namespace quenlory::rename
