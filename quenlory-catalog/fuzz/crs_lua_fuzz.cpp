// libFuzzer target: the develop-settings text reader and its conversion; no
// value may leave as a non-finite number or invalid UTF-8, and the recipe
// must write and read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/lightroom/crs.h"
#include "contract/utf8.h"

using namespace quenlory;
using namespace quenlory::lightroom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = crs::crs_from_lua(text);
  for (const auto& [name, value] : settings) {
    if (!is_valid_utf8(name)) std::abort();
    if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) std::abort();
    if (const auto* t = std::get_if<std::string>(&value); t && !is_valid_utf8(*t)) std::abort();
    if (const auto* l = std::get_if<std::vector<double>>(&value))
      for (double x : *l)
        if (!std::isfinite(x)) std::abort();
  }
  const auto converted = crs::crs_to_recipe(settings, true);
  for (float f : converted.recipe.geometry.crop)
    if (!std::isfinite(f)) std::abort();
  if (!Recipe::read_json(Recipe::to_json_string(converted.recipe))) std::abort();
  return 0;
}
