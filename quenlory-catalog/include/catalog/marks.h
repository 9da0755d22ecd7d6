// Descriptive texts of a photo and the keyword cleaning every entry passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlory {

struct IptcFields {
  std::string title;
  std::string caption;
  std::string creator;
  std::string copyright;
};

namespace iptc {

// Levels split at '|', white space runs made one blank, empty levels dropped.
std::string clean_keyword(std::string_view text);
// Comma-separated keywords, cleaned; repeats (ASCII case aside) dropped.
std::vector<std::string> parse_keywords(std::string_view text);

}  // namespace iptc
}  // namespace quenlory
