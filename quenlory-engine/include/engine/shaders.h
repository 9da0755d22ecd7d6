// The compiled-in shader texts: the prelude and every pass body by pass name.
#pragma once

#include <span>
#include <string_view>

namespace quenlory::shaders {

struct PassBody {
  std::string_view pass;  // the pass name (pipeline key and debug label)
  std::string_view file;  // the file under shaders/ it comes from
  std::string_view text;
};

std::string_view prelude();
std::span<const PassBody> all();
// The body of a pass; empty for an unknown name.
std::string_view body(std::string_view pass);

}  // namespace quenlory::shaders
