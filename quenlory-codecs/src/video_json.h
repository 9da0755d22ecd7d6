// A reader for ffprobe's JSON output, limited to what the video probe reads.
// To be replaced by the shared JSON module once it exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlory::video {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  bool integer = false;  // a number written without fraction or exponent
  std::string text;
  std::vector<Json> items;
  std::vector<std::string> keys;  // object members: keys[i] names values[i]
  std::vector<Json> values;

  const Json* get(std::string_view key) const;
  bool is(Kind k) const { return kind == k; }
};

std::optional<Json> parse_json(std::string_view text);

}  // namespace quenlory::video
