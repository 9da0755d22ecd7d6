// The compiled-in shader texts: the prelude and every pass body by pass name.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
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

// A pass body with compile-time switches in front of it, under a name of its
// own ("t_light" with {"LIGHT_NO_REPAIR"} is "t_light+LIGHT_NO_REPAIR"), so
// each set of switches builds its own pipeline. A switch takes out what the
// uniforms of the pass would turn off anyway: the rasteriser runs both sides
// of a branch, so code that cannot run still costs. Without switches this is
// the pass and its body as they are. A switch "NAME VALUE" defines NAME as
// VALUE instead of 1. The views live as long as the program.
struct Variant {
  std::string_view pass;
  std::string_view text;
};
Variant variant(std::string_view pass, std::string_view body,
                std::initializer_list<std::string_view> switches);
Variant variant(std::string_view pass, std::string_view body,
                std::span<const std::string_view> switches);

// A pass put together while the program runs: its text is made by `make`
// the first time its name is asked for and kept, as variants are.
Variant made_pass(const std::string& pass, const std::function<std::string()>& make);

}  // namespace quenlory::shaders
